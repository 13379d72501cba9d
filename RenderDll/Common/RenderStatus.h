// The per-module status printers of the render status report, and the few values the report
// reads from other modules. Each module that has counters prints them at the host text cursor.
#pragma once

// Prints one line of a status block with its value at the left margin.
void ElementStatusLine(const char* format, int value);

void FacePrintStatus();
void CurvePrintStatus();
void ModelPrintStatus();
void ClientPolyPrintStatus();
void PolyBlendPrintStatus();
void ParticleSprayPrintStatus();
void TriMeshPrintStatus();
void TerrainPrintStatus();

// The world leaf that holds the view origin, 0 without a world.
int ViewLeafIndex();

// Drops the report's cached host variable, which belongs to the host of the renderer going away.
void RenderStatusForget();
