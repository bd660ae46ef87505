#pragma once
// The point-cloud library's writers behind the layers' save commands
// (layers/LayerFileWriters.h): LAS files and LAS tiles here; the formats not
// yet written by this library are refused as the stand-in refuses them.
//
// registerPointCloudFileWriters() installs one program-wide instance (the
// application at start, tests themselves); withdrawPointCloudFileWriters()
// removes it again.

class LayerFileWriters;

void registerPointCloudFileWriters();
void withdrawPointCloudFileWriters();
// The program-wide instance (registered or not).
LayerFileWriters& pointCloudFileWriters();
