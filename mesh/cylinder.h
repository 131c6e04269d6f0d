// The bumpy-cylinder mesh. The heightfield is wrapped once around the z
// axis: heightfield column 0 lies at angle 0 on the positive x axis, columns
// advance counter-clockwise seen from above, row 0 lies on the bottom ring.
// A sample s sets the vertex's radius to rad_range * s + rad1.
//
// The mesh has n_circum x n_high cells, each written as two triangles, A B C
// then C B D, where A = (column i, ring j), B = (i + 1, j), C = (i, j + 1)
// and D = (i + 1, j + 1). The closing column and the top ring take their
// samples from heightfield column 0 and row 0.
//
// Both functions read the converter parameters of driver/params.h.
#pragma once

struct vertex {
    double x, y, z;
};

// The four corners of cell (i, j).
void cell_vertices(int i, int j, vertex& a, vertex& b, vertex& c, vertex& d);

// Writes the mesh to the named file: a raw triangle file ("ZEB", then nine
// numbers a line) when raw_output is 1, else a POV-Ray include file of
// triangle objects. Every number is printed as "%1.5g". Returns 0; a file
// that cannot be opened or written ends the run with status 1.
int write_cylinder(const char* output_name);
