#pragma once
// The point-cloud library's writers behind the layers' save commands
// (layers/LayerFileWriters.h): PLY (plain and with the save dialog's
// options), XYZ, TIN, OBJ, LAS files and LAS tiles.
//
// registerPointCloudFileWriters() installs one program-wide instance (the
// application at start, tests themselves); withdrawPointCloudFileWriters()
// removes it again.

class LayerFileWriters;

void registerPointCloudFileWriters();
void withdrawPointCloudFileWriters();
// The program-wide instance (registered or not).
LayerFileWriters& pointCloudFileWriters();
