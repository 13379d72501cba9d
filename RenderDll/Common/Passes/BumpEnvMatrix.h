// The 2 x 2 matrix of environment-mapped bump mapping: it rotates a bump map's perturbation by
// angles that follow the sun, the view, or a wave, as the effector's "BumpEval" asks.
#pragma once

struct SEffector;

// The matrix entries in the device's order 00, 01, 10, 11; the identity for an effector that
// evaluates nothing (or a wave of type 0).
void BumpEnvMatrix(const SEffector* ef, float out[4]);
