// The per-module status printers of the render status report, and the few values the report
// reads from other modules. Each module that has counters prints them at the host text cursor.
#pragma once

struct SEffector;

// One line of a status block at the left edge: `format` with one number.
void StatusValueLine(const char* format, int value);

void FacePrintStatus();
void CurvePrintStatus();
void ModelPrintStatus();
void ClientPolyPrintStatus();
void PolyBlendPrintStatus();
void ParticleSprayPrintStatus();
void TriMeshPrintStatus();
void TerrainPrintStatus();

// The name of the effector's material, null when it has none.
const char* EffectorMaterialName(SEffector* ef);
// The world leaf that holds the view origin, 0 without a world.
int ViewLeafIndex();
