// The float colour and the clamp every colour path shares.
#pragma once

// lo when v is not at least lo (a NaN too), hi when v is at least hi, else v.
inline float ClampFloat(float v, float lo, float hi)
{
  if (!(v >= lo))
    return lo;
  if (v >= hi)
    return hi;
  return v;
}

// Float to byte: clamped to 0..255 before the conversion, so that no value overflows it (a NaN
// gives 0).
inline int ClampByteTrunc(float v)
{
  return !(v > 0.0f) ? 0 : (v >= 255.0f ? 255 : (int)v);
}
inline int ClampByteRound(float v)
{
  return !(v > 0.0f) ? 0 : (v >= 255.0f ? 255 : (int)(v + 0.5f));
}
// A channel of 0 to 1 as a byte, truncated: below 0 (a NaN too) 0, from 1 on 255. Every colour a
// host gives goes through a clamp like this one before it becomes an integer.
inline unsigned ChannelByte(float c)
{
  return !(c > 0.0f) ? 0u : c >= 1.0f ? 255u : (unsigned)(c * 255.0f);
}

// RGBA, each nominally 0..1; nothing clamps unless asked.
struct SColorF
{
  float r, g, b, a;

  SColorF() = default;
  constexpr SColorF(float red, float green, float blue, float alpha = 1.0f) : r(red), g(green), b(blue), a(alpha) {}

  SColorF operator+(const SColorF& o) const { return SColorF(r + o.r, g + o.g, b + o.b, a + o.a); }
  SColorF operator-(const SColorF& o) const { return SColorF(r - o.r, g - o.g, b - o.b, a - o.a); }
  SColorF operator/(float x) const
  {
    float inv = 1.0f / x;
    return SColorF(r * inv, g * inv, b * inv, a * inv);
  }
  SColorF& operator+=(const SColorF& o)
  {
    r += o.r;
    g += o.g;
    b += o.b;
    a += o.a;
    return *this;
  }
  void Clamp(float lo = 0.0f, float hi = 1.0f)
  {
    r = ClampFloat(r, lo, hi);
    g = ClampFloat(g, lo, hi);
    b = ClampFloat(b, lo, hi);
    a = ClampFloat(a, lo, hi);
  }
};
