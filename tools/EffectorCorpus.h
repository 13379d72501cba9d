// Generated effector scripts for benchmarks and fuzz seeds.
#pragma once

#include <string>

// One script file text holding `count` effectors named "<prefix><n>", each with `layers` layers
// (an opaque base, then blended layers with generators and modifiers).
std::string EffectorCorpusFile(const std::string& prefix, int first, int count, int layers);
