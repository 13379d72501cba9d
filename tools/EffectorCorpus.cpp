/*
 * Builds one effector script text from a header to ".EndScript", holding effectors named prefix
 * plus n for n from first to first + count - 1, each with the given number of layers.
 */
#include "tools/EffectorCorpus.h"

#include <cstdio>

std::string EffectorCorpusFile(const std::string& prefix, int first, int count, int layers)
{
  static const char* const kBlends[] = {"(DST_COLOR ZERO)", "(ONE ONE)", "(SRC_ALPHA ONE_MINUS_SRC_ALPHA)"};
  std::string text = "// generated\n.StartScript\nVersion = 1.0\n\n";
  char line[256];
  for (int n = first; n < first + count; n++)
  {
    snprintf(line, sizeof(line), ".Effector '%s%d'\n{\n  Params { Cull = Back Sort = Opaque }\n", prefix.c_str(), n);
    text += line;
    for (int l = 0; l < layers; l++)
    {
      // Textures cycle through 64 names, offset by the effector's number: n = 70, l = 1 gives
      // tex7.
      snprintf(line, sizeof(line), "  Layer\n  {\n    Map = Textures/tex%d\n", (n + l) % 64);
      text += line;
      if (l)
      {
        // Layers after the first cycle blends by l % 3 (layer 1 ONE ONE, layer 2 alpha, layer 3
        // DST_COLOR), with wave frequency 1 + l.
        snprintf(line, sizeof(line), "    Blend %s\n    rgbGen 'Wave' { Type = Sin Level = 0.5 Amp = 0.5 Freq = %d }\n",
                 kBlends[l % 3], 1 + l);
        text += line;
        text += "    tcMod { Scroll ( UScroll = 0.1 VScroll = 0.2 ) }\n";
      }
      text += "  }\n";
    }
    text += "}\n\n";
  }
  text += ".EndScript\n";
  return text;
}
