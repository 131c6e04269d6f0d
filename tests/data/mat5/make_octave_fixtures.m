% Makes the Octave MAT fixtures; run in this folder with
%   octave-cli make_octave_fixtures.m
% topo is the SciPy fixtures' pattern, 10 r + c + 0.5 for row r and column
% c (from 0), 3 x 4; a string and a struct come first.
note = 'hello';
rec.a = 1;
[c, r] = meshgrid(0:3, 0:2);
topo = 10 * r + c + 0.5;
other = -topo;
save('-v6', 'double-octave-v6.mat', 'note', 'rec', 'topo', 'other');
save('-v7', 'double-octave-v7.mat', 'note', 'rec', 'topo', 'other');
