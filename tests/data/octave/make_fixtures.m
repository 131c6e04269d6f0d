% Makes the Octave text fixture with Octave's own save; run in this folder
% (octave-cli make_fixtures.m). dem-octave.txt: a scale and a latitude
% vector saved before the grid dem (2 x 3: 1 2.5 NaN; -4 NA 600).
scale = 2;
lat = [46 46.5 47];
dem = [1 2.5 NaN; -4 NA 600];
save("-text", "dem-octave.txt", "scale", "lat", "dem");
