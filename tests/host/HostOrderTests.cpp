// Orders of host calls through each plug-in (tests/host/HostOrder.h): orders found to fail once,
// and orders a seed chooses, each frame against a fresh renderer's frame of its scene, the host's
// blocks and descriptors against their baseline at each full close and the renderer's delete.
//
// The seeded orders run on a fixed set of seeds split into blocks that run side by side. Any other
// seeds: YELVAR_ORDER_SEEDS=FIRST:COUNT (the blocks share them), YELVAR_ORDER_STEPS (steps an
// order, 30) and YELVAR_ORDER_SHRINK (plays the shrinker may take on each failure, 150). Each test
// runs YELVAR_ORDER_TEST_PROCESSES players at a time (YELVAR_ORDER_PROCESSES another number), which
// tests/CMakeLists.txt tells ctest.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "tests/host/HostOrder.h"
#include "tests/support/ImageCheck.h"

namespace
{
using namespace order;

const char* const kVerdicts[] = {"passed", "crashed", "refused", "leaked", "differs", "texels",
                                "spills"};

std::string PluginName(const std::string& plugin)
{
  return plugin.find("Quillax") != std::string::npos ? "Quillax" : "Parvane";
}

// The verdict as a message, with the frames of a difference saved beside the test.
std::string Describe(const TOrder& order, const SOrderVerdict& v, const std::string& name)
{
  std::string text = std::string(kVerdicts[v.mFailure]) + " at step " + std::to_string(v.mStep);
  if (v.mStep >= 0 && (size_t)v.mStep < order.size())
    text += " (" + OrderStepText(order[v.mStep]) + ")";
  text += ": " + v.mMessage;
  if (!v.mGot.empty())
    text += "\n  drawn: " + SaveTestImage(v.mGot.data(), v.mWidth, v.mHeight, name);
  if (!v.mWant.empty())
    text += "\n  fresh: " + SaveTestImage(v.mWant.data(), v.mWidth, v.mHeight, name + "_fresh");
  return text;
}

int EnvironmentNumber(const char* name, int otherwise)
{
  const char* text = getenv(name);
  return text && *text ? atoi(text) : otherwise;
}

int Processes()
{
  return EnvironmentNumber("YELVAR_ORDER_PROCESSES", YELVAR_ORDER_TEST_PROCESSES);
}

// ---- orders found to fail once ----

struct SFoundOrder
{
  const char* mName;
  TOrder mOrder;
};

// Each as the shortest order it was seen in; every one draws and gives back as a fresh renderer
// through both plug-ins.
const std::vector<SFoundOrder>& FoundOrders()
{
  static const std::vector<SFoundOrder> orders = {
      // A free releases the sky effector that a frame without a world would draw through.
      {"sky_after_free",
       {mfOpen(), mfLoadModel("sample.ylv"), mfFreeResources(1), Set("r_SkyAlways", "1"),
        Entity(0, "sample.ymm"), Draw("hall")}},
      {"worldless_frame_after_free",
       {mfOpen(), mfLoadModel("sample.ylv"), mfFreeResources(1), Entity(0, "sample.ymm"),
        Draw("hall")}},
      {"sky_after_full_close",
       {mfOpen(), mfLoadModel("sample.ylv"), mfClose(0), mfOpen(), Set("r_SkyAlways", "1"),
        Entity(0, "sample.ymm"), Draw("hall")}},
      // A texture loaded before the first open keeps a number of its own: the default stays the
      // default (the world's detail).
      {"texture_before_the_first_open",
       {mfLoadTexture(0, "Effects/smoke"), mfOpen(), mfFreeResources(1), mfLoadModel("sample.ylv"),
        Set("r_DetailTextures", "1"), Draw("hall")}},
      // A full close of a renderer a restart closed gives back everything.
      {"full_close_after_a_restart_close",
       {mfOpen(), mfLoadModel("sample.ylv"), Draw("hall"), mfClose(1), mfClose(0), mfOpen(),
        Draw("hall")}},
      {"full_close_of_a_renderer_never_opened",
       {mfLoadModel("sample.ylv"), mfLoadTexture(0, "Walls/brick"), mfClose(0), mfOpen(),
        Draw("hall")}},
      // Texels given to a texture made before the first open, in their channels.
      {"made_before_the_first_open",
       {mfCreateTexture(0, "red"), mfUploadTexture(0, "quarters"), mfOpen(), Draw("hall")}},
      // Texels given to a made texture while closed outlive the next restart and free.
      {"texels_given_closed_then_restart",
       {mfOpen(), mfCreateTexture(0, "red"), mfClose(1), mfUpdateTexture(0, "quarters"), mfOpen(),
        Draw("hall"), mfClose(1), mfOpen(), Draw("hall")}},
      {"texels_given_closed_then_free",
       {mfOpen(), mfCreateTexture(0, "red"), mfClose(1), mfUploadTexture(0, "quarters"), mfOpen(),
        Draw("hall"), mfFreeResources(0), Draw("hall")}},
      // A video surface alive across a free writes into its own texture, not the default's.
      {"video_surface_across_a_free",
       {mfOpen(), mfLoadModel("sample.ylv"), mfCreateVideoSurface(), mfFreeResources(0),
        mfUpdateVideoSurface("green"), mfLoadTexture(0, "Order/missing"), Draw("hall"),
        mfFreeVideoSurface(), Draw("hall")}},
      // A paletted picture across a restart, loaded before it, after it, and while closed.
      {"paletted_across_a_restart",
       {mfOpen(), mfLoadPalTexture(0, "Walls/brick"), Draw("hall"), mfClose(1), mfOpen(),
        Draw("hall")}},
      {"paletted_after_a_restart",
       {mfOpen(), mfClose(1), mfOpen(), mfLoadPalTexture(0, "Walls/brick"), Draw("hall")}},
      {"paletted_while_closed",
       {mfOpen(), mfClose(1), mfLoadPalTexture(0, "Walls/brick"), mfOpen(), Draw("hall")}},
      // An entity the host keeps over a level change takes the light of the world it stands in.
      {"entity_light_across_a_world_load",
       {mfOpen(), Entity(1, "sample.ymm"), mfLoadModel("sample.ylv"), Draw("mist"),
        mfLoadModel("second.ylv"), Draw("bump_wall")}},
      // Entities lit by lamps and shadowed, in a frame after their world went.
      {"shadowed_entities_after_free",
       {Set("r_Shadows", "1"), mfOpen(), mfLoadModel("second.ylv"), Entity(0, "sample.ymm"),
        Entity(1, "sample.ymd"), Lamp(0), Lamp(1), Lamp(2), Lamp(3), Draw("hall"),
        mfFreeResources(3), Draw("hall")}},
      {"shadowed_figures_after_free",
       {Set("r_Shadows", "1"), mfOpen(), mfLoadModel("second.ylv"), Entity(0, "sample.ymd"),
        Entity(1, "sample.ymd"), Entity(2, "sample.ymd"), Lamp(0), Lamp(1), Lamp(2), Lamp(3),
        Draw("pool"), mfFreeResources(3), Draw("pool")}},
      // What a full free took stays gone at the next open: a texture of its name loads anew
      // (the paletted brick, not the freed world's), freed before the first open, after a
      // restart's close, with either flag, and on an open renderer.
      {"world_freed_before_the_first_open",
       {mfLoadModel("sample.ylv"), mfFreeResources(1), mfOpen(), mfLoadPalTexture(0, "Walls/brick"),
        Draw("hall")}},
      {"texture_freed_before_the_first_open",
       {mfLoadTexture(1, "Walls/brick"), mfFreeResources(3), mfOpen(),
        mfLoadPalTexture(0, "Walls/brick"), Draw("hall")}},
      {"world_freed_after_a_restart_close",
       {mfOpen(), mfLoadModel("sample.ylv"), mfClose(1), mfFreeResources(1), mfOpen(),
        mfLoadPalTexture(0, "Walls/brick"), Draw("hall")}},
      {"texture_freed_after_a_second_restart_close",
       {mfOpen(), mfClose(1), mfOpen(), mfLoadTexture(1, "Walls/brick"), mfClose(1),
        mfFreeResources(3), mfOpen(), mfLoadPalTexture(0, "Walls/brick"), Draw("hall")}},
      {"texture_freed_open_then_a_restart",
       {mfOpen(), mfLoadTexture(1, "Walls/brick"), mfFreeResources(1), mfClose(1), mfOpen(),
        mfLoadPalTexture(0, "Walls/brick"), Draw("hall")}},
      // A texture that shows the default picture in the record of one a restart unloaded (the
      // yard's terrain) gives back what that one held: after the first restart and a second,
      // loaded open or closed, at a free as at the full close.
      {"default_picture_after_a_restart",
       {mfOpen(), mfLoadModel("sample.ylv"), Draw("yard"), mfClose(1), mfOpen(),
        mfLoadTexture(0, "Order/missing"), mfClose(0)}},
      {"default_picture_after_a_second_restart",
       {mfOpen(), mfLoadModel("sample.ylv"), Draw("yard"), mfClose(1), mfOpen(), Draw("yard"),
        mfClose(1), mfOpen(), mfLoadTexture(0, "Order/missing"), mfClose(0)}},
      {"default_picture_loaded_closed",
       {mfOpen(), mfLoadModel("sample.ylv"), Draw("yard"), mfClose(1),
        mfLoadTexture(0, "Order/missing"), mfOpen(), Draw("yard"), mfClose(0)}},
      {"default_picture_then_a_free",
       {mfOpen(), mfLoadModel("sample.ylv"), Draw("yard"), mfClose(1), mfOpen(),
        mfLoadTexture(0, "Order/missing"), mfFreeResources(1), mfClose(0)}},
      {"default_picture_after_a_free",
       {mfOpen(), mfLoadModel("sample.ylv"), Draw("yard"), mfFreeResources(0),
        mfLoadTexture(0, "Order/missing"), Draw("yard"), mfClose(0)}},
      // A name nothing answers, loaded while the renderer is not open, keeps the record the host
      // got for it and shows the default picture from the open on: the next texture (made,
      // paletted or loaded) takes a record of its own, before the first open and after a
      // restart's close and a free with the made texture first.
      {"missing_name_then_made",
       {mfLoadTexture(1, "Order/missing"), mfCreateTexture(2, "red"), mfOpen(), Draw("hall")}},
      {"missing_name_then_paletted",
       {mfLoadTexture(1, "Order/missing"), mfLoadPalTexture(2, "Effects/smoke"), mfOpen(),
        Draw("hall")}},
      {"missing_name_then_loaded",
       {mfLoadTexture(1, "Order/missing"), mfLoadTexture(2, "Walls/brick"), mfOpen(),
        Draw("hall")}},
      {"made_then_missing_name_after_a_restart_close_and_a_free",
       {mfOpen(), mfClose(1), mfFreeResources(1), mfCreateTexture(0, "green"),
        mfLoadTexture(2, "Order/missing"), mfOpen(), Draw("hall")}},
      // A record made again at a restart's open waits for the default picture: no lightmap page
      // of a world loaded after it takes it over.
      {"missing_name_across_a_restart_then_a_world",
       {mfCreateTexture(2, "red"), mfOpen(), mfFreeResources(1), mfLoadTexture(2, "Order/missing"),
        mfClose(1), mfOpen(), mfLoadModel("sample.ylv"), Draw("mist")}},
      // A full free of a renderer that is not open is not undone by its open: the brick loaded
      // paletted afterwards loads anew, with either flag, either world, before the first open
      // and after a restart's close.
      {"full_free_3_closed_then_the_second_world",
       {mfLoadTexture(1, "Walls/brick"), mfLoadModel("second.ylv"), mfFreeResources(3), mfOpen(),
        mfLoadPalTexture(1, "Walls/brick"), Draw("bump_wall")}},
      {"full_free_minus_1_closed_then_the_second_world",
       {mfLoadTexture(1, "Walls/brick"), mfLoadModel("second.ylv"), mfFreeResources(-1), mfOpen(),
        mfLoadPalTexture(1, "Walls/brick"), Draw("bump_wall")}},
      {"full_free_closed_then_the_sample_world",
       {mfLoadTexture(1, "Walls/brick"), mfLoadModel("sample.ylv"), mfFreeResources(3), mfOpen(),
        mfLoadPalTexture(1, "Walls/brick"), Draw("hall")}},
      {"full_free_after_a_restart_close",
       {mfOpen(), mfLoadTexture(1, "Walls/brick"), mfLoadModel("second.ylv"), mfClose(1),
        mfFreeResources(3), mfOpen(), mfLoadPalTexture(1, "Walls/brick"), Draw("bump_wall")}},
      // A texture made under a loaded texture's name shows the host's texels, made open, before
      // the first open, and between a restart's close and its open.
      {"made_under_a_loaded_name_open",
       {mfOpen(), mfLoadModel("sample.ylv"), mfCreateTexture(0, "quarters", "Walls/brick"),
        Draw("hall")}},
      {"made_under_a_loaded_name_before_the_first_open",
       {mfLoadModel("sample.ylv"), mfCreateTexture(0, "quarters", "Walls/brick"), mfOpen(),
        Draw("hall")}},
      {"made_under_a_loaded_name_after_a_restart_close",
       {mfOpen(), mfLoadModel("sample.ylv"), Draw("hall"), mfClose(1),
        mfCreateTexture(0, "quarters", "Walls/brick"), mfOpen(), Draw("hall")}},
      // A texture made under a world texture's name shows every texel the host gives it on every
      // surface, minified too, as its make did: given closed before the first open (uploaded or
      // updated, the world loaded before the make or between it and the texels), after a
      // restart's close and a second, and given open before a restart or a free that keeps it.
      {"made_under_a_world_name_then_the_world_then_texels",
       {mfCreateTexture(0, "blue", "Walls/brick"), mfLoadModel("sample.ylv"),
        mfUploadTexture(0, "green"), mfOpen(), Draw("hall_side")}},
      {"made_under_a_world_name_after_the_world_then_texels",
       {mfLoadModel("sample.ylv"), mfCreateTexture(2, "red", "Walls/brick"),
        mfUpdateTexture(2, "quarters"), mfOpen(), Draw("mist")}},
      {"made_under_a_world_name_texels_after_a_restart_close",
       {mfOpen(), mfClose(1), mfLoadModel("sample.ylv"), mfCreateTexture(2, "red", "Walls/brick"),
        mfUploadTexture(2, "quarters"), mfOpen(), Draw("mist")}},
      {"made_under_a_world_name_texels_after_a_second_restart_close",
       {mfOpen(), mfClose(1), mfOpen(), mfClose(1), mfCreateTexture(0, "blue", "Walls/brick"),
        mfLoadModel("sample.ylv"), mfUploadTexture(0, "green"), mfOpen(), Draw("hall_side")}},
      {"made_under_a_world_name_texels_given_open_then_a_restart",
       {mfOpen(), mfLoadModel("sample.ylv"), mfCreateTexture(2, "red", "Walls/brick"),
        mfUpdateTexture(2, "quarters"), mfClose(1), mfOpen(), Draw("mist")}},
      {"made_under_a_world_name_texels_given_open_then_a_free",
       {mfOpen(), mfCreateTexture(0, "blue", "Walls/brick"), mfLoadModel("sample.ylv"),
        mfUploadTexture(0, "green"), mfFreeResources(2), Draw("hall_side")}},
      // A name nothing answers that showed the default picture goes with a full free of an open
      // renderer: the defaults built again leave it out, and a paletted load of it finds nothing,
      // as in a fresh renderer. Asked for as an effector or loaded, before the first open, open,
      // after a restart's close and a second, with each flag that frees everything.
      {"missing_effector_before_the_first_open_then_free_7_then_paletted",
       {mfEfForName(1, "Order/missing"), mfOpen(), mfFreeResources(7),
        mfLoadPalTexture(1, "Order/missing"), Draw("yard")}},
      {"missing_name_loaded_open_then_free_1_then_paletted",
       {mfOpen(), mfLoadTexture(0, "Order/missing"), mfFreeResources(1),
        mfLoadPalTexture(1, "Order/missing"), Draw("yard")}},
      {"missing_effector_after_a_restart_close_then_free_3_then_paletted",
       {mfOpen(), mfClose(1), mfEfForName(1, "Order/missing"), mfOpen(), mfFreeResources(3),
        mfLoadPalTexture(1, "Order/missing"), Draw("yard")}},
      {"missing_name_loaded_before_the_first_open_then_free_minus_1_then_paletted",
       {mfLoadTexture(0, "Order/missing"), mfOpen(), mfFreeResources(-1),
        mfLoadPalTexture(1, "Order/missing"), Draw("yard")}},
      {"missing_name_across_a_second_restart_then_free_1_then_paletted",
       {mfOpen(), mfLoadTexture(0, "Order/missing"), mfClose(1), mfOpen(), mfClose(1), mfOpen(),
        mfFreeResources(1), mfLoadPalTexture(1, "Order/missing"), Draw("yard")}},
      // A frame whose host gives no light styles draws every style black, whatever earlier
      // frames blended: in the next frame, across a restart, and in a world loaded after one.
      {"no_styles_after_a_styled_frame",
       {mfLoadModel("sample.ylv"), mfOpen(), Draw("hall_side"), Styles(none), Draw("hall")}},
      {"no_styles_across_a_restart",
       {mfLoadModel("sample.ylv"), mfOpen(), Draw("hall_side"), Styles(none), mfClose(1),
        mfOpen(), Draw("hall")}},
      {"no_styles_in_a_world_loaded_after_a_restart_close",
       {mfLoadModel("sample.ylv"), mfOpen(), Draw("hall_side"), mfClose(1),
        mfLoadModel("sample.ylv"), Styles(none), mfOpen(), Draw("hall")}},
      // The light glow draws with the view's own state: smoothed dynamic lights after a frame of
      // a lit figure, and a frame without objects after the sky zone's.
      {"glow_after_a_lit_figure",
       {Lamp(1), Entity(0, "sample.ymd"), mfOpen(), Draw("pool"), Set("r_SmoothDlights", "1"),
        Draw("yard")}},
      {"glow_after_the_sky_zone",
       {Lamp(2), Set("r_SmoothDlights", "1"), mfOpen(), Entity(1, "sample.ymm"), Draw("sky_zone"),
        Set("r_DrawObjects", "0"), Draw("hall")}},
      // A second view clears its own quarter only: where the frame clears colour (a world
      // without a sky effector, a flat sky) and where it clears depth alone.
      {"second_view_in_a_world_without_a_sky_effector",
       {mfOpen(), mfLoadModel("second.ylv"), Draw("bump_wall", "bump_wall")}},
      {"second_view_under_a_flat_sky",
       {mfOpen(), mfLoadModel("sample.ylv"), Set("r_SkyFlat", "1"), Draw("hall", "yard")}},
      {"second_view_after_a_restart",
       {mfOpen(), mfLoadModel("second.ylv"), Draw("pool"), mfClose(1), mfOpen(),
        Draw("sky_zone", "pool")}},
      // A world's light follows the display's overbright shift, which a full screen gives and a
      // window does not: loaded before a full-screen open, across a restart to a full screen and
      // back to a window, between a restart's close and its open, and with an entity lit by the
      // world's light grid.
      {"world_loaded_before_a_full_screen_open",
       {mfLoadModel("sample.ylv"), Set("vid_fullscreen", "1"), mfOpen(), Draw("hall")}},
      {"world_loaded_windowed_then_a_full_screen_restart",
       {mfOpen(), mfLoadModel("sample.ylv"), Entity(0, "sample.ymm"), Draw("hall"), mfClose(1),
        Set("vid_fullscreen", "1"), mfOpen(), Draw("hall")}},
      {"world_loaded_full_screen_then_a_windowed_restart",
       {Set("vid_fullscreen", "1"), mfOpen(), mfLoadModel("sample.ylv"), Entity(0, "sample.ymm"),
        Draw("hall"), mfClose(1), Set("vid_fullscreen", "0"), mfOpen(), Draw("hall")}},
      {"world_loaded_between_a_close_and_a_full_screen_open",
       {mfOpen(), mfClose(1), mfLoadModel("sample.ylv"), Set("vid_fullscreen", "1"), mfOpen(),
        Draw("hall")}},
      // The leaves a view marked stand only while r_NoVis stays as it was: set and cleared in the
      // same cluster, for the main view, a second view and the sky zone's, and across a restart.
      {"no_vis_set_in_the_same_cluster",
       {mfOpen(), mfLoadModel("second.ylv"), Draw("sky_zone"), Set("r_NoVis", "1"),
        Draw("bump_wall", "bump_wall")}},
      {"no_vis_cleared_in_the_same_cluster",
       {Set("r_NoVis", "1"), mfOpen(), mfLoadModel("second.ylv"), Draw("sky_zone"),
        Set("r_NoVis", "0"), Draw("bump_wall")}},
      {"no_vis_set_for_the_sky_zone_view",
       {mfOpen(), mfLoadModel("second.ylv"), Draw("sky_zone"), Set("r_NoVis", "1"),
        Draw("sky_zone"), Set("r_NoVis", "0"), Draw("sky_zone")}},
      {"no_vis_set_across_a_restart",
       {mfOpen(), mfLoadModel("second.ylv"), Draw("sky_zone"), mfClose(1), Set("r_NoVis", "1"),
        mfOpen(), Draw("bump_wall")}},
      // Anisotropic filtering changed after the open draws as in a renderer opened with it: the
      // texture a stage shows already takes the new filters at its next bind (a model's skin, a
      // made picture in 2D, the world), and one without levels (the video surface) is drawn with
      // linear filters whatever the stage showed before it. Set and cleared while open, after a
      // restart and a second one, between a restart's close and its open, and before a second
      // restart.
      {"anisotropy_set_after_the_open_on_a_model",
       {Entity(1, "sample.ymd"), mfOpen(), Set("r_Texture_Filter_Anisotropic", "1"),
        Draw("hall")}},
      {"anisotropy_set_after_the_open_over_the_video_surface",
       {mfOpen(), mfCreateVideoSurface(), Set("r_Texture_Filter_Anisotropic", "1"),
        mfUpdateVideoSurface("quarters"), Draw("yard")}},
      {"anisotropy_set_after_the_open_on_a_made_picture",
       {mfOpen(), mfCreateTexture(0, "quarters"), Set("r_Texture_Filter_Anisotropic", "1"),
        Draw("yard")}},
      {"anisotropy_set_after_a_frame_of_the_world_and_pictures",
       {mfOpen(), mfLoadModel("sample.ylv"), mfLoadTexture(0, "Walls/brick"),
        mfCreateTexture(1, "quarters"), Entity(1, "sample.ymd"), Draw("hall"),
        Set("r_Texture_Filter_Anisotropic", "1"), Draw("hall")}},
      {"anisotropy_cleared_after_the_open",
       {Set("r_Texture_Filter_Anisotropic", "1"), Entity(1, "sample.ymd"), mfOpen(),
        mfCreateVideoSurface(), mfUpdateVideoSurface("quarters"),
        Set("r_Texture_Filter_Anisotropic", "0"), Draw("hall")}},
      {"anisotropy_cleared_after_a_frame",
       {Set("r_Texture_Filter_Anisotropic", "1"), mfOpen(), mfLoadModel("sample.ylv"),
        mfLoadTexture(0, "Walls/brick"), mfCreateTexture(1, "quarters"), mfCreateVideoSurface(),
        mfUpdateVideoSurface("quarters"), Entity(1, "sample.ymd"), Draw("hall"),
        Set("r_Texture_Filter_Anisotropic", "0"), Draw("hall")}},
      {"anisotropy_set_after_a_restart",
       {mfOpen(), Entity(1, "sample.ymd"), Draw("hall"), mfClose(1), mfOpen(),
        Set("r_Texture_Filter_Anisotropic", "1"), Draw("hall")}},
      {"anisotropy_set_after_a_second_restart",
       {mfOpen(), Entity(1, "sample.ymd"), Draw("hall"), mfClose(1), mfOpen(), Draw("hall"),
        mfClose(1), mfOpen(), mfCreateTexture(0, "quarters"),
        Set("r_Texture_Filter_Anisotropic", "1"), Draw("yard")}},
      {"anisotropy_set_between_a_restart_close_and_its_open",
       {mfOpen(), mfLoadModel("sample.ylv"), mfLoadTexture(0, "Walls/brick"),
        Entity(1, "sample.ymd"), Draw("hall"), mfClose(1),
        Set("r_Texture_Filter_Anisotropic", "1"), mfOpen(), mfCreateVideoSurface(),
        mfUpdateVideoSurface("quarters"), Draw("hall")}},
      {"anisotropy_set_before_a_second_restart",
       {mfOpen(), mfLoadModel("sample.ylv"), mfCreateTexture(1, "quarters"),
        Entity(1, "sample.ymd"), Draw("hall"), mfClose(1), mfOpen(), Draw("hall"),
        Set("r_Texture_Filter_Anisotropic", "1"), mfClose(1), mfOpen(), Draw("hall")}},
      // The pictures a host drew with an effector over a frame and did not flush go with the
      // effector at a full close or a free of everything, never drawn through a freed one:
      // named before the first open and after it, with mfClose(0) after a restart's close and
      // after a second restart, with each free that takes effectors (and with those that keep
      // them), flushed by Draw2D before or after a frame, or left to the next frame.
      {"effector_drawn_then_a_full_close",
       {mfEfForName(0, "Ceilings/Plaster"), mfOpen(), Draw("hall"), mfClose(0), mfOpen(),
        Draw2D()}},
      {"effector_drawn_then_a_free",
       {mfOpen(), mfEfForName(1, "Walls/Brick"), Draw("pool", "sky_zone"), mfFreeResources(1),
        Draw2D()}},
      {"effector_named_closed_drawn_then_a_free",
       {mfEfForName(1, "Walls/Brick"), mfOpen(), Draw("pool"), mfFreeResources(1), Draw2D(),
        Draw("pool")}},
      {"effector_drawn_then_a_restart_close_and_a_full_close",
       {mfOpen(), mfEfForName(0, "Ceilings/Plaster"), Draw("hall"), mfClose(1), mfClose(0),
        mfOpen(), Draw2D(), Draw("hall")}},
      {"effector_drawn_across_two_restarts_then_a_full_close",
       {mfOpen(), mfEfForName(0, "Ceilings/Plaster"), Draw("hall"), mfClose(1), mfOpen(),
        Draw("hall"), mfClose(1), mfOpen(), Draw2D(), Draw("hall"), mfClose(0), mfOpen(),
        Draw2D(), Draw("hall")}},
      {"effector_drawn_then_a_free_and_a_frame",
       {mfOpen(), mfEfForName(0, "Walls/Brick"), Draw("hall"), mfFreeResources(1), Draw("hall"),
        Draw2D()}},
      {"effector_drawn_by_draw_2d_then_a_free",
       {mfOpen(), mfEfForName(0, "Walls/Brick"), Draw2D(), Draw("hall"), Draw2D(),
        mfFreeResources(3), Draw2D(), Draw("hall")}},
      {"effector_drawn_then_free_minus_1",
       {mfOpen(), mfEfForName(0, "Walls/Brick"), Draw("hall"), mfFreeResources(-1), Draw2D()}},
      {"effector_drawn_then_free_int_max",
       {mfOpen(), mfEfForName(0, "Walls/Brick"), Draw("hall"), mfFreeResources(INT_MAX),
        Draw2D()}},
      {"effector_drawn_then_free_17",
       {mfOpen(), mfEfForName(0, "Walls/Brick"), Draw("hall"), mfFreeResources(17), Draw2D()}},
      {"effector_drawn_then_frees_that_keep_it",
       {mfOpen(), mfEfForName(0, "Walls/Brick"), Draw("hall"), mfFreeResources(0), Draw2D(),
        Draw("hall"), mfFreeResources(2), Draw2D(), Draw("hall"), mfFreeResources(INT_MIN),
        Draw2D(), Draw("hall")}},
      // An effector the world or an entity draws through stays theirs when the host frees its
      // handle, and a texture handle kept past a full close is refused unread.
      {"world_pool_freed",
       {mfLoadModel("sample.ylv"), mfOpen(), mfEfForName(1, "Liquids/Pool"), mfFreeEf(1),
        Draw("yard")}},
      {"world_ember_wall_freed",
       {mfOpen(), mfLoadModel("sample.ylv"), mfEfForName(0, "Effects/EmberWall"), mfFreeEf(0),
        Draw("yard")}},
      {"world_sky_freed_inside_a_frame",
       {mfOpen(), mfLoadModel("sample.ylv"), mfEfForName(0, "Sky/Day"), mfFreeEfInFrame(0),
        Draw("yard"), Draw("yard")}},
      {"world_corona_freed",
       {mfOpen(), mfLoadModel("sample.ylv"), mfEfForName(0, "Effects/Corona"), mfFreeEf(0),
        Draw("hall")}},
      {"world_sky_freed_before_the_first_open",
       {mfLoadModel("sample.ylv"), mfEfForName(0, "Sky/Day"), mfFreeEf(0), mfOpen(),
        Draw("yard")}},
      {"world_brick_of_lightmap_page_0_freed",
       {mfOpen(), mfLoadModel("sample.ylv"), mfEfForName(0, "Walls/Brick", 0), mfFreeEf(0),
        Draw("hall")}},
      {"world_terrain_freed_while_closed",
       {mfOpen(), mfLoadModel("sample.ylv"), Draw("yard"), mfClose(1),
        mfEfForName(0, "Terrain/Yard"), mfFreeEf(0), mfOpen(), Draw("yard")}},
      // The yard's terrain asked for under another kind than the world's compiles a terrain of
      // its own, whose cover texture is loaded and let go while the renderer is closed: the open
      // leaves that record be, and the world's terrain cuts its cover as in a fresh renderer.
      // Asked closed after a restart's close (freed or kept), before the first open, before the
      // world, open and then across a restart, after a second restart and across one, under the
      // world's kind, and under each other kind (7 is a copy's).
      {"terrain_of_kind_1_after_a_restart_close_freed",
       {mfLoadModel("sample.ylv"), mfOpen(), mfClose(1), mfEfForName(1, "Terrain/Yard", -1, 1),
        mfFreeEf(1), mfOpen(), Draw("yard")}},
      {"terrain_of_kind_1_after_a_restart_close",
       {mfLoadModel("sample.ylv"), mfOpen(), mfClose(1), mfEfForName(1, "Terrain/Yard", -1, 1),
        mfOpen(), Draw("yard")}},
      {"terrain_of_kind_1_before_the_first_open",
       {mfLoadModel("sample.ylv"), mfEfForName(1, "Terrain/Yard", -1, 1), mfOpen(), Draw("yard")}},
      {"terrain_of_kind_1_before_the_first_open_freed",
       {mfLoadModel("sample.ylv"), mfEfForName(1, "Terrain/Yard", -1, 1), mfFreeEf(1), mfOpen(),
        Draw("yard")}},
      {"terrain_of_kind_1_before_the_world",
       {mfEfForName(1, "Terrain/Yard", -1, 1), mfLoadModel("sample.ylv"), mfOpen(), Draw("yard")}},
      {"terrain_of_kind_1_open_then_a_restart",
       {mfLoadModel("sample.ylv"), mfOpen(), mfEfForName(1, "Terrain/Yard", -1, 1), Draw("yard"),
        mfClose(1), mfOpen(), Draw("yard")}},
      {"terrain_of_kind_1_after_a_second_restart_close",
       {mfOpen(), mfLoadModel("sample.ylv"), Draw("yard"), mfClose(1), mfOpen(), mfClose(1),
        mfEfForName(0, "Terrain/Yard", -1, 1), mfOpen(), Draw("yard")}},
      {"terrain_of_kind_1_closed_then_a_second_restart_and_a_free",
       {mfOpen(), mfLoadModel("sample.ylv"), mfClose(1), mfEfForName(0, "Terrain/Yard", -1, 1),
        mfOpen(), Draw("yard"), mfClose(1), mfOpen(), Draw("yard"), mfFreeEf(0), Draw("yard")}},
      {"terrain_of_the_worlds_kind_after_a_restart_close",
       {mfLoadModel("sample.ylv"), mfOpen(), mfClose(1), mfEfForName(1, "Terrain/Yard"), mfOpen(),
        Draw("yard")}},
      {"terrain_of_the_worlds_kind_before_the_first_open_freed",
       {mfLoadModel("sample.ylv"), mfEfForName(1, "Terrain/Yard"), mfFreeEf(1), mfOpen(),
        Draw("yard")}},
      {"terrain_of_kinds_0_and_4_before_the_first_open",
       {mfLoadModel("sample.ylv"), mfEfForName(0, "Terrain/Yard", -1, 0),
        mfEfForName(1, "Terrain/Yard", -1, 4), mfOpen(), Draw("yard")}},
      {"terrain_of_kinds_5_and_6_after_a_restart_close_freed",
       {mfOpen(), mfLoadModel("sample.ylv"), mfClose(1), mfEfForName(0, "Terrain/Yard", -1, 5),
        mfEfForName(1, "Terrain/Yard", -1, 6), mfFreeEf(0), mfFreeEf(1), mfOpen(), Draw("yard")}},
      {"terrain_of_kinds_7_and_9_after_a_second_restart_close",
       {mfOpen(), mfLoadModel("sample.ylv"), mfClose(1), mfOpen(), mfClose(1),
        mfEfForName(0, "Terrain/Yard", -1, 7), mfEfForName(1, "Terrain/Yard", -1, 9), mfOpen(),
        Draw("yard"), mfFreeEf(0), Draw("yard")}},
      // The same between cases: a frame after the free and a free of everything, a full close,
      // an ask again that takes the free back across a restart, the host's ask before the world's
      // and its free before the world's load, the flare and its corona in both orders, a free
      // inside a frame of two views, another world current meanwhile, a skin asked for before its
      // model loads.
      {"world_pool_freed_then_everything_freed",
       {mfOpen(), mfLoadModel("sample.ylv"), mfEfForName(0, "Liquids/Pool"), mfFreeEf(0),
        Draw("yard"), mfFreeResources(1), mfLoadModel("sample.ylv"), Draw("yard")}},
      {"world_sky_freed_then_a_full_close",
       {mfLoadModel("sample.ylv"), mfOpen(), mfEfForName(0, "Sky/Day"), mfFreeEf(0), mfClose(0),
        mfOpen(), mfLoadModel("sample.ylv"), Draw("yard")}},
      {"world_ember_wall_freed_asked_again_across_a_restart",
       {mfOpen(), mfLoadModel("sample.ylv"), mfEfForName(0, "Effects/EmberWall"), mfFreeEf(0),
        mfClose(1), mfEfForName(1, "Effects/EmberWall"), mfOpen(), Draw("yard"), mfFreeEf(1),
        Draw("yard")}},
      {"world_pool_asked_before_the_world_freed_after",
       {mfOpen(), mfEfForName(0, "Liquids/Pool"), mfLoadModel("sample.ylv"), mfFreeEf(0),
        Draw("yard")}},
      {"world_pool_freed_before_the_world",
       {mfOpen(), mfEfForName(0, "Liquids/Pool"), mfFreeEf(0), mfLoadModel("sample.ylv"),
        Draw("yard")}},
      {"world_corona_then_its_flare_freed",
       {mfOpen(), mfLoadModel("sample.ylv"), mfEfForName(0, "Effects/Corona"),
        mfEfForName(1, "Effects/LampFlare"), mfFreeEf(0), mfFreeEf(1), Draw("hall")}},
      {"world_flare_then_its_corona_freed",
       {mfOpen(), mfLoadModel("sample.ylv"), mfEfForName(0, "Effects/Corona"),
        mfEfForName(1, "Effects/LampFlare"), mfFreeEf(1), mfFreeEf(0), Draw("hall")}},
      {"world_sky_freed_inside_a_frame_of_two_views",
       {mfOpen(), mfLoadModel("sample.ylv"), mfEfForName(0, "Sky/Day"), mfFreeEfInFrame(0),
        Draw("yard", "hall"), Draw("yard")}},
      {"world_sky_freed_while_another_world_is_current",
       {mfOpen(), mfLoadModel("sample.ylv"), mfEfForName(0, "Sky/Day"), mfFreeEf(0),
        mfLoadModel("second.ylv"), Draw("pool"), mfLoadModel("sample.ylv"), Draw("yard")}},
      // A world loaded while a sky of another world stands takes the sun its own sky names.
      {"another_worlds_sky_before_the_first_open_freed_after",
       {mfEfForName(0, "Sky/Day"), mfLoadModel("second.ylv"), mfOpen(), mfFreeEf(0),
        DrawEdged("sky_zone", "origin_huge"), Draw("pool")}},
      {"model_skin_asked_before_the_model",
       {mfOpen(), mfEfForName(0, "Models/SampleMesh"), Entity(0, "sample.ymm"), Draw("hall"),
        mfFreeEf(0), Draw("hall")}},
      {"world_lamp_flare_freed",
       {mfOpen(), mfLoadModel("sample.ylv"), mfEfForName(0, "Effects/LampFlare"), mfFreeEf(0),
        Draw("hall")}},
      {"world_bark_freed",
       {mfOpen(), mfLoadModel("sample.ylv"), mfEfForName(0, "Trees/Bark"), mfFreeEf(0),
        Draw("yard")}},
      {"model_skin_freed",
       {mfOpen(), Entity(0, "sample.ymm"), Draw("hall"), mfEfForName(0, "Models/SampleMesh"),
        mfFreeEf(0), Draw("hall")}},
      {"model_figure_freed",
       {mfOpen(), Entity(1, "sample.ymd"), Draw("hall"), mfEfForName(0, "Models/SampleFigure"),
        mfFreeEf(0), Draw("hall")}},
      {"stale_textures_never_opened",
       {mfCreateTexture(0, "red"), mfLoadTexture(1, "Walls/brick"), mfClose(0), StaleTextures(),
        mfOpen(), Draw("hall")}},
      {"stale_textures_after_an_open",
       {mfOpen(), mfCreateTexture(0, "red"), mfLoadPalTexture(1, "Walls/brick"),
        mfLoadTexture(2, "Effects/smoke"), Draw("hall"), mfClose(0), StaleTextures(), mfOpen(),
        Draw("hall")}},
      // The stencil buffer's speed test times a shadowed frame up to its present, not over the
      // host's time before the next frame: a clock stepped on between frames leaves the shadows
      // on (with a second view or not, a long step or a short one, shadows asked for before the
      // open, after a restart and a second one).
      {"shadows_kept_after_a_second_view_and_the_clock",
       {mfOpen(), Set("r_Shadows", "1"), Entity(1, "sample.ymd"), Draw("pool", "yard"),
        Draw("yard"), Clock(1000), Draw("pool")}},
      {"shadows_kept_after_the_clock",
       {mfOpen(), Set("r_Shadows", "1"), Entity(1, "sample.ymd"), Draw("pool"), Draw("yard"),
        Clock(1000), Draw("pool")}},
      {"shadows_kept_after_a_short_clock_step",
       {mfOpen(), Set("r_Shadows", "1"), Entity(1, "sample.ymd"), Draw("pool", "yard"),
        Draw("yard"), Clock(7.25), Draw("pool")}},
      {"shadows_asked_before_the_open_kept_after_the_clock",
       {Set("r_Shadows", "1"), Entity(1, "sample.ymd"), mfOpen(), Draw("pool"), Draw("yard"),
        Clock(1000), Draw("pool")}},
      {"shadows_kept_after_a_restart_and_the_clock",
       {mfOpen(), Set("r_Shadows", "1"), Entity(1, "sample.ymd"), Draw("pool"), mfClose(1),
        mfOpen(), Draw("pool", "yard"), Draw("yard"), Clock(1000), Draw("pool")}},
      {"shadows_kept_after_a_second_restart_and_the_clock",
       {mfOpen(), Set("r_Shadows", "1"), Entity(1, "sample.ymd"), Draw("pool"), mfClose(1),
        mfOpen(), Draw("pool"), mfClose(1), mfOpen(), Draw("pool"), Draw("yard"), Clock(1000),
        Draw("pool")}},
      // The letters the host prints after an effector in 2D show the font, not that effector's
      // picture: after the brick (asked with a lightmap page or none) and the plaster, from the
      // second frame on, with the world drawn and without it.
      {"letters_after_the_brick_in_2d",
       {mfOpen(), mfLoadModel("sample.ylv"), mfEfForName(0, "Walls/Brick"), Draw("hall"),
        Draw("yard")}},
      {"letters_after_the_brick_in_2d_without_the_world",
       {Set("r_DrawWorld", "0"), mfOpen(), mfLoadModel("sample.ylv"), mfEfForName(0, "Walls/Brick"),
        Draw("hall"), Draw("yard")}},
      {"letters_after_the_plaster_of_page_1_in_2d",
       {mfOpen(), mfLoadModel("sample.ylv"), mfEfForName(1, "Ceilings/Plaster", 1), Draw("mist"),
        Draw("hall")}},
      // A texture made under the font picture's name maps the glyphs alike whenever it was made:
      // before the first open, open then across a restart, and between a restart's close and its
      // open.
      {"font_picture_made_before_the_first_open",
       {mfCreateTexture(0, "quarters", "Fonts/Font_medium"), mfOpen(), Draw("hall")}},
      {"font_picture_made_open_then_a_restart",
       {mfOpen(), mfCreateTexture(0, "quarters", "Fonts/Font_medium"), Draw("hall"), mfClose(1),
        mfOpen(), Draw("hall")}},
      {"font_picture_made_after_a_restart_close",
       {mfOpen(), Draw("yard"), mfClose(1), mfCreateTexture(1, "green", "Fonts/Font_medium"),
        mfOpen(), Draw("yard")}},
      // The mesh model's skin drawn in 2D takes the same light in every frame, whatever the frame
      // before lit: after a frame that drew and lit the box, and with the box in the frame.
      {"mesh_skin_in_2d_after_a_lit_box",
       {mfOpen(), mfLoadModel("sample.ylv"), Entity(0, "sample.ymm"), Lamp(1),
        mfEfForName(0, "Models/SampleMesh"), Draw("hall"), NoEntity(0), Draw("hall")}},
      {"mesh_skin_in_2d_over_a_lit_box",
       {mfOpen(), mfLoadModel("sample.ylv"), Entity(0, "sample.ymm"), Lamp(0),
        mfEfForName(1, "Models/SampleMesh"), Draw("hall"), Draw("hall_side")}},
      // A sky the host asks for after the world's load writes the sky and sun over the world's
      // (the second world has none): asked before the first open, the open's compile for the
      // device sets the world's up again and the host's sky writes over it again, so that its
      // sun flares show as in a fresh renderer; in one view and in two, and asked before the
      // world or across a restart.
      {"sky_asked_after_the_world_before_the_first_open",
       {mfLoadModel("second.ylv"), mfEfForName(1, "Sky/Day"), mfOpen(), Draw("pool")}},
      {"sky_asked_after_the_world_before_the_first_open_two_views",
       {mfLoadModel("second.ylv"), mfEfForName(1, "Sky/Day"), Set("r_SkyAlways", "1"), mfOpen(),
        mfLoadModel("sample.ymd"), Draw("bump_wall", "pool")}},
      {"sky_asked_before_the_world_before_the_first_open",
       {mfEfForName(1, "Sky/Day"), mfLoadModel("second.ylv"), mfOpen(), Draw("bump_wall", "pool")}},
      {"sky_asked_after_the_world_then_a_restart",
       {mfOpen(), mfLoadModel("second.ylv"), mfEfForName(0, "Sky/Day"), mfClose(1), mfOpen(),
        Draw("bump_wall", "pool")}},
      // A level change grows the yard's trees again from the generator the process shares, so
      // that they take other shapes than a fresh renderer's: a frame at an eye not a number (in
      // the hall, looking at the trees) is drawn and not compared, after a level change before
      // the first open and after one while open, and the frames after it are.
      {"level_change_before_the_first_open_then_a_nan_eye",
       {mfLoadModel("sample.ylv"), mfFreeResources(3), mfLoadModel("sample.ylv"), mfOpen(),
        DrawEdged("yard", "origin_nan"), Draw("yard"), DrawEdged("mist", "origin_endless")}},
      {"level_change_open_then_a_nan_eye",
       {mfOpen(), mfLoadModel("sample.ylv"), DrawEdged("yard", "origin_nan"), mfFreeResources(1),
        mfLoadModel("sample.ylv"), DrawEdged("yard", "origin_nan"), Draw("hall")}},
      // A free that keeps what is loaded lets go of the stages' textures: a stage that showed a
      // lightmap page addresses the next picture as a fresh renderer's does, not clamped for the
      // page (Quillax).
      {"brick_flushed_by_a_free_then_drawn_as_a_picture",
       {mfEfForName(1, "Walls/Brick"), mfOpen(), Set("r_DrawWorld", "0"), mfLoadModel("sample.ylv"),
        mfFreeResources(6), Draw("hall_side")}},
  };
  return orders;
}

// Host calls at their edges, each as the shortest order it was seen in: sizes of nothing or
// negative refused, colours and light styles not a number drawn as a fresh renderer draws them,
// the defaults built by the host keeping what is loaded, and a texture made under a procedure's
// name showing the host's texels.
const std::vector<SFoundOrder>& EdgeOrders()
{
  static const std::vector<SFoundOrder> orders = {
      // A make of a size of nothing or below gives no texture, open and before the first open,
      // with the host's texels or without, and leaves the next frame as it was.
      {"make_of_width_minus_16_open",
       {mfOpen(), mfLoadModel("sample.ylv"), Edge("mfCreateTexture -16 x 16"), Draw("hall")}},
      {"make_of_height_0_before_the_first_open",
       {Edge("mfCreateTexture 16 x 0"), mfOpen(), Draw("hall")}},
      {"make_of_int_min_width_within_a_frame",
       {mfOpen(), EdgeInFrame("mfCreateTexture INT_MIN x 16", "hall"), Draw("hall")}},
      {"make_of_nothing_without_texels_after_a_restart_close",
       {mfOpen(), mfClose(1), Edge("mfCreateTexture 0 x 0 without texels"), mfOpen(),
        Draw("hall")}},
      {"make_of_huge_sizes_without_texels",
       {mfOpen(), Edge("mfCreateTexture 65536 x 65536 without texels"),
        Edge("mfCreateTexture INT_MAX x INT_MAX without texels"), Draw("hall")}},
      // Texels of a size the texture cannot take leave its picture as it was: a piece of it, texels
      // sent and texels updated.
      {"texels_of_sizes_out_of_range",
       {mfOpen(), mfCreateTexture(0, "quarters"), Edge("mfCreateSubTexture 65536 x 65536"),
        Edge("mfCreateSubTexture -16 x 16"), Edge("mfUploadTexture -16 x 16"),
        Edge("mfUpdateTexture INT_MAX x 16"), Draw("hall")}},
      // Light styles and a clear colour not a number (or endless) become colours before they
      // become integers: in a frame, a second view's, and a clear within a frame.
      {"nan_light_styles",
       {mfOpen(), mfLoadModel("sample.ylv"), Styles(not_a_number), Draw("hall")}},
      {"endless_light_styles_in_two_views",
       {mfOpen(), mfLoadModel("sample.ylv"), Styles(endless), Draw("hall", "mist")}},
      {"nan_clear_colour", {mfOpen(), Edge("mfClearColor nan"), Draw("hall")}},
      {"endless_clear_colour_within_a_frame",
       {mfOpen(), mfLoadModel("sample.ylv"), EdgeInFrame("mfClearColor endless", "mist"),
        Draw("mist")}},
      // A fog whose range is 0, ends at its start, is below 0, not a number or endless draws
      // as a fresh renderer under it draws, in its first frame and the next, and leaves the
      // frames after it as a fresh renderer's without it: the light-style copies drawn under
      // it take none of it. In every mode, with a second view, across a restart, and set
      // before the first open.
      {"fog_nan_over_a_frame_then_none",
       {mfOpen(), mfLoadModel("sample.ylv"), Edge("mfSetFog nan over a frame then none"),
        Draw("hall", "hall_side")}},
      {"fog_linear_0_then_none",
       {mfOpen(), mfLoadModel("sample.ylv"), Fog("linear_0"), Draw("hall"), Fog("none"),
        Draw("hall", "hall_side")}},
      {"fogs_linear_at_their_edges_left_on_then_none",
       {mfOpen(), mfLoadModel("sample.ylv"), Fog("linear_at_start"), Draw("hall"),
        Draw("hall_side"), Fog("linear_endless"), Draw("hall"), Draw("mist"),
        Fog("linear_nan"), Draw("hall"), Draw("hall"), Fog("none"), Draw("hall_side")}},
      {"fogs_exponential_at_their_edges_left_on_then_none",
       {mfOpen(), mfLoadModel("sample.ylv"), Fog("exp"), Draw("hall"), Fog("exp2_negative"),
        Draw("hall"), Fog("exp_0"), Draw("hall"), Fog("exp_nan"), Draw("hall"),
        Fog("exp_endless"), Draw("hall"), Draw("hall_side"), Fog("exp2_endless"), Draw("mist"),
        Draw("hall"), Fog("none"), Draw("hall")}},
      {"fogs_that_show_then_at_their_edges_in_two_views",
       {mfOpen(), mfLoadModel("sample.ylv"), Fog("linear"), Draw("hall", "mist"), Fog("linear_0"),
        Draw("hall", "hall_side"), Fog("exp"), Draw("mist"), Fog("exp_nan"), Draw("mist", "hall"),
        Fog("exp2"), Draw("yard"), Fog("exp2_negative"), Draw("yard"), Fog("none"),
        Draw("hall", "hall_side")}},
      {"fog_at_its_edge_across_a_restart",
       {mfOpen(), mfLoadModel("sample.ylv"), Fog("linear_nan"), Draw("hall", "hall_side"),
        mfClose(1), mfOpen(), Draw("hall"), Fog("none"), Draw("hall"), mfClose(0), mfOpen(),
        mfLoadModel("sample.ylv"), Fog("exp_endless"), Draw("hall")}},
      {"fog_at_its_edge_before_the_first_open",
       {Fog("linear_0"), mfLoadModel("sample.ylv"), mfOpen(), Draw("hall"), Fog("none"),
        Draw("hall")}},
      // A frame at a time not a number, endless or huge leaves the frames after it as a fresh
      // renderer draws them, and one at a huge time after a frame at an ordinary one shows its
      // coronas as the fresh renderer's first frame does.
      {"frame_after_a_nan_time",
       {mfOpen(), mfLoadModel("sample.ylv"), DrawEdged("mist", "time_nan"), Draw("hall", "hall")}},
      {"frame_after_a_huge_time",
       {mfOpen(), mfLoadModel("sample.ylv"), DrawEdged("hall_side", "hall_side", "time_huge"),
        Draw("hall", "mist")}},
      {"frame_at_a_huge_time_after_a_frame",
       {mfOpen(), mfLoadModel("sample.ylv"), Draw("hall"), DrawEdged("mist", "time_huge")}},
      // Lamps and entities at places and colours not a number leave the frames after them as a
      // fresh renderer draws them.
      {"frame_after_a_nan_lamp_and_entity",
       {Entity(2, "sample.ymm"), mfOpen(), Lamp(4), Entity(3, "sample.ymd"), Draw("pool"),
        Draw("hall")}},
      {"lamps_not_a_number_over_a_world_and_their_glow",
       {mfOpen(), mfLoadModel("sample.ylv"), Lamp(4), Lamp(6), Entity(0, "sample.ymd"),
        Entity(2, "sample.ymm"), Draw("hall"), Set("r_SmoothDlights", "1"), Draw("hall_side"),
        NoLamp(4), Draw("hall")}},
      // An eye not a number or endless becomes a place, which a fresh renderer draws alike.
      {"frame_from_an_eye_not_a_number_in_a_second_world",
       {mfOpen(), mfLoadModel("sample.ylv"), Draw("mist", "mist"), mfLoadModel("second.ylv"),
        DrawEdged("pool", "origin_nan"), DrawEdged("pool", "origin_endless")}},
      // A field of view not a number or beyond a half turn becomes one the frustum's whole
      // degrees can take: in a frame and a second view's, and a frame after it.
      {"nan_field_of_view",
       {mfOpen(), mfLoadModel("sample.ylv"), DrawEdged("hall", "fov_nan"), Draw("hall")}},
      {"huge_field_of_view_in_two_views",
       {mfOpen(), mfLoadModel("second.ylv"), Lamp(1), Entity(0, "sample.ymd"),
        DrawEdged("pool", "sky_zone", "fov_huge")}},
      // The defaults the host builds keep the textures loaded before: the video surface made
      // after them, the world loaded after them, and a world loaded before them and the open.
      {"defaults_built_then_a_video_surface",
       {mfOpen(), Edge("mfBuildDefault"), mfCreateVideoSurface(), mfUpdateVideoSurface("green"),
        Draw("hall")}},
      {"defaults_built_then_the_world",
       {mfOpen(), Edge("mfBuildDefault"), mfLoadModel("sample.ylv"), Draw("hall")}},
      {"world_then_defaults_built_then_the_open",
       {mfLoadModel("sample.ylv"), Edge("mfBuildDefault"), mfOpen(), Draw("hall")}},
      {"defaults_built_within_a_frame_then_a_made_texture",
       {mfOpen(), mfLoadModel("sample.ylv"), mfLoadTexture(0, "Walls/brick"),
        EdgeInFrame("mfBuildDefault", "hall"), mfCreateTexture(1, "red"), Draw("hall")}},
      {"defaults_built_after_a_restart_close_then_a_world",
       {mfOpen(), mfClose(1), Edge("mfBuildDefault"), mfLoadModel("sample.ylv"), mfOpen(),
        Draw("yard", "mist")}},
      {"defaults_built_after_a_restart_close",
       {mfOpen(), mfLoadModel("sample.ylv"), Draw("hall"), mfClose(1), Edge("mfBuildDefault"),
        mfOpen(), mfCreateVideoSurface(), mfUpdateVideoSurface("quarters"), Draw("hall")}},
      {"defaults_built_after_a_free_then_a_restart",
       {mfOpen(), mfLoadModel("sample.ylv"), mfFreeResources(0), Edge("mfBuildDefault"),
        mfLoadTexture(0, "Walls/brick"), Draw("mist"), mfClose(1), mfOpen(), Draw("mist")}},
      // The defaults built again keep the system effectors they built before, ids and all: the
      // figure's shadow still sorts before the figure and darkens it, rebuilt before the open or
      // after it, and between two worlds.
      {"figure_then_defaults_built_then_the_open_with_shadows",
       {Entity(0, "sample.ymd"), mfLoadModel("sample.ymd"), Edge("mfBuildDefault"), mfOpen(),
        Set("r_Shadows", "1"), Draw("bump_wall")}},
      {"figure_then_the_open_then_defaults_built_with_shadows",
       {Entity(0, "sample.ymd"), mfLoadModel("sample.ymd"), mfOpen(), Edge("mfBuildDefault"),
        Set("r_Shadows", "1"), Draw("bump_wall")}},
      {"defaults_built_between_two_worlds_with_a_shadowed_figure",
       {Set("r_Shadows", "1"), mfOpen(), Entity(0, "sample.ymd"), mfLoadModel("sample.ylv"),
        Draw("hall"), Edge("mfBuildDefault"), mfLoadModel("second.ylv"), Draw("pool"),
        Draw("bump_wall")}},
      // A texture made under the name of a procedure's picture shows the host's texels, after a
      // frame of two views and after a frame of one, over the procedure's wall and across a
      // restart, and made between a restart's close and its open.
      {"made_under_a_procedure_name_after_two_views",
       {mfOpen(), mfLoadModel("sample.ylv"), Draw("hall", "yard"),
        mfCreateTexture(1, "blue", "Procs/embers"), Draw("mist")}},
      {"made_under_a_procedure_name_after_one_view",
       {mfOpen(), mfLoadModel("sample.ylv"), Draw("yard"),
        mfCreateTexture(1, "blue", "Procs/embers"), Draw("mist")}},
      {"made_under_a_procedure_name_over_its_wall_and_a_restart",
       {mfOpen(), mfLoadModel("sample.ylv"), Draw("yard"),
        mfCreateTexture(1, "quarters", "Procs/embers"), Draw("yard"), mfClose(1), mfOpen(),
        mfUpdateTexture(1, "green"), Draw("yard")}},
      {"made_under_a_procedure_name_closed",
       {mfOpen(), mfLoadModel("sample.ylv"), Draw("yard"), mfClose(1),
        mfCreateTexture(0, "red", "Procs/embers"), mfOpen(), Draw("yard")}},
      // Made under a procedure's name before the open compiles the world's effectors for its
      // device: after the world loaded before the first open, after a restart's close (Quillax's
      // open compiles them again) or a full close, before a free that keeps what is loaded, and
      // before the world.
      {"made_under_a_procedure_name_after_the_world_before_the_first_open",
       {mfLoadModel("sample.ylv"), mfCreateTexture(0, "blue", "Procs/embers"), mfOpen(),
        Draw("yard")}},
      {"made_under_a_procedure_name_after_the_world_after_a_restart_close",
       {mfOpen(), mfClose(1), mfLoadModel("sample.ylv"), mfCreateTexture(0, "blue", "Procs/embers"),
        mfOpen(), Draw("yard")}},
      {"made_under_a_procedure_name_after_the_world_after_a_full_close",
       {mfOpen(), mfClose(0), mfLoadModel("sample.ylv"), mfCreateTexture(0, "blue", "Procs/embers"),
        mfOpen(), Draw("yard")}},
      {"made_under_a_procedure_name_before_a_free_before_the_first_open",
       {mfLoadModel("sample.ylv"), mfCreateTexture(0, "blue", "Procs/embers"), mfFreeResources(0),
        mfOpen(), Draw("yard")}},
      {"made_under_a_procedure_name_before_the_world_before_the_first_open",
       {mfCreateTexture(0, "blue", "Procs/embers"), mfLoadModel("sample.ylv"), mfOpen(),
        Draw("yard")}},
      // Made under a procedure's name before the first open, then a restart; before the world's
      // load with the renderer open; and before a free of everything, after which the world's load
      // gives the procedure its own picture again.
      {"made_under_a_procedure_name_before_the_first_open_then_a_restart",
       {mfLoadModel("sample.ylv"), mfCreateTexture(1, "quarters", "Procs/embers"), mfOpen(),
        Draw("hall"), mfClose(1), mfOpen(), Draw("yard")}},
      {"made_under_a_procedure_name_before_the_world_open",
       {mfOpen(), mfCreateTexture(1, "quarters", "Procs/embers"), mfLoadModel("sample.ylv"),
        Draw("yard")}},
      {"made_under_a_procedure_name_before_the_first_open_then_everything_freed",
       {mfLoadModel("sample.ylv"), mfCreateTexture(1, "quarters", "Procs/embers"), mfOpen(),
        mfFreeResources(1), mfLoadModel("sample.ylv"), Draw("yard")}},
      // A fog not a number over a frame, then none, over a world loaded before the first open
      // and before the world's load.
      {"fog_not_a_number_over_a_frame_then_none",
       {mfLoadModel("sample.ylv"), mfOpen(), Edge("mfSetFog nan over a frame then none"),
        Draw("hall_side")}},
      {"fog_not_a_number_over_a_frame_then_none_then_a_world",
       {mfOpen(), Edge("mfSetFog nan over a frame then none"), mfLoadModel("sample.ylv"),
        Draw("hall_side")}},
      // A sky the host asks for by name and frees at once, which no world holds, takes what it
      // wrote of the sky and sun with it: without a world, over the second world's, inside a
      // frame and out, before the first open and between a restart's close and its open, kept
      // over a frame then freed before one of two views, and before a world's load.
      {"sky_asked_and_freed_without_a_world",
       {mfOpen(), Edge("mfFreeEf of the sky"), Draw("bump_wall")}},
      {"sky_asked_and_freed_in_a_frame_of_the_second_world",
       {mfOpen(), mfLoadModel("second.ylv"), EdgeInFrame("mfFreeEf of the sky", "pool"),
        Draw("pool")}},
      {"sky_asked_and_freed_before_the_first_open",
       {mfLoadModel("second.ylv"), Edge("mfFreeEf of the sky"), mfOpen(), Draw("pool")}},
      {"sky_asked_and_freed_after_a_restart_close",
       {mfOpen(), mfLoadModel("second.ylv"), Draw("pool"), mfClose(1), Edge("mfFreeEf of the sky"),
        mfOpen(), Draw("pool")}},
      {"sky_kept_over_a_frame_then_freed_before_two_views",
       {mfOpen(), mfLoadModel("second.ylv"), Entity(0, "sample.ymd"), mfEfForName(0, "Sky/Day"),
        Draw("pool"), mfFreeEf(0), Draw("pool", "sky_zone")}},
      {"sky_asked_and_freed_then_a_world",
       {mfOpen(), Edge("mfFreeEf of the sky"), mfLoadModel("second.ylv"), Draw("sky_zone")}},
      // Handles kept past their free are used only while no record can have taken their address
      // (a handle is then that record's): texture handles after a full close and after a free
      // of everything while closed, not after one while open; effector handles freed by the
      // step and by the edge call, which takes the ask away as the step does.
      {"stale_texture_updated_after_a_load",
       {mfLoadTexture(0, "Effects/smoke"), mfOpen(), mfFreeResources(-1),
        mfLoadTexture(1, "Walls/brick"),
        EdgeInFrame("mfUpdateTexture of a texture kept past its free", "sky_zone"), Draw("hall")}},
      {"stale_texture_after_a_full_close",
       {mfLoadTexture(0, "Effects/smoke"), mfOpen(), mfClose(0),
        Edge("mfUpdateTexture of a texture kept past its free"),
        Edge("mfDrawPicForTex of a texture kept past its free"), mfOpen(),
        mfLoadTexture(1, "Walls/brick"), Draw("hall")}},
      {"stale_texture_after_a_free_while_closed",
       {mfOpen(), mfCreateTexture(0, "red"), mfClose(1), mfFreeResources(-1),
        Edge("mfUpdateTexture of a texture kept past its free"), mfOpen(),
        mfCreateTexture(1, "green"), Draw("hall")}},
      {"stale_effector_after_its_free",
       {mfOpen(), mfEfForName(0, "Ceilings/Plaster"), mfFreeEf(0),
        Edge("mfDrawEf of a freed effector"), Draw("hall")}},
      {"stale_effector_after_the_edge_free_then_asked_again",
       {mfOpen(), mfEfForName(1, "Walls/Brick"), Edge("mfFreeEf of the first effector"),
        Edge("mfDrawEf of a freed effector"), mfEfForName(0, "Walls/Brick"), Draw("hall")}},
      // An effector the host asks for and lets go leaves the texture its compile loaded under
      // its name (the brick's map) until everything is freed, so that the host's paletted load of
      // that name finds that record: the host loads it by name no more meanwhile (freed by the
      // edge call before the first open and after it, by the step), and after a free of
      // everything it loads anew.
      {"brick_freed_before_the_first_open_then_its_texture_paletted",
       {Edge("mfFreeEf of the brick of lightmap page 0"), mfOpen(),
        mfLoadPalTexture(2, "Walls/brick"), Draw("hall", "hall_side")}},
      {"brick_freed_then_its_texture_paletted",
       {mfOpen(), Edge("mfFreeEf of the brick of lightmap page 0"),
        mfLoadPalTexture(0, "Walls/brick"), Draw("bump_wall", "bump_wall")}},
      {"brick_freed_by_the_step_then_its_texture_paletted",
       {mfOpen(), mfEfForName(0, "Walls/Brick"), mfFreeEf(0), mfLoadPalTexture(1, "Walls/brick"),
        Draw("hall")}},
      {"brick_freed_then_everything_then_its_texture_paletted",
       {mfOpen(), Edge("mfFreeEf of the brick of lightmap page 0"), mfFreeResources(1),
        mfLoadPalTexture(1, "Walls/brick"), Draw("hall")}},
  };
  return orders;
}

class HostOrder : public ::testing::TestWithParam<const char*>
{
};

// Every order draws each frame as a fresh renderer and gives back what it must.
void PlayFoundOrders(const char* plugin, const std::vector<SFoundOrder>& found)
{
  COrderPlayer player(plugin, Processes());
  std::vector<TOrder> orders;
  for (const SFoundOrder& f : found)
    orders.push_back(f.mOrder);
  const std::vector<SOrderVerdict> verdicts = player.PlayAll(orders);
  for (size_t i = 0; i < orders.size(); i++)
    EXPECT_EQ(verdicts[i].mFailure, ORDER_PASSED)
        << found[i].mName << ": " << Describe(found[i].mOrder, verdicts[i], found[i].mName)
        << "\n  order: " << OrderText(found[i].mOrder);
}

TEST_P(HostOrder, FoundOrdersDrawAndGiveBackAsAFreshRenderer)
{
  PlayFoundOrders(GetParam(), FoundOrders());
}

TEST_P(HostOrder, EdgeOrdersDrawAndGiveBackAsAFreshRenderer)
{
  PlayFoundOrders(GetParam(), EdgeOrders());
}

INSTANTIATE_TEST_SUITE_P(Plugins, HostOrder,
                         ::testing::Values(YELVAR_PARVANE_PATH, YELVAR_QUILLAX_PATH),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return PluginName(info.param);
                         });

// ---- orders a seed chooses ----

// The fixed seeds: three blocks a plug-in, each its own test, so that they run side by side. An
// order costs several times as much under the sanitizers, which play the first block alone. Each
// seed's order passes through both plug-ins, and between them they take every kind of step:
// light-style tables (each of them), the clock, 2D outside frames, two views, the window's
// variables, frees that take everything and frees that do not, names nothing answers, made
// textures under other names, texels given, the video surface made, fed and freed, effectors,
// entities placed and taken away, lamps lit and put out, edge calls of every group outside
// frames (a free of the sky among them) and of sizes and colours within them, views, lamps and
// places at the edges, and light styles beyond 1, below 0 and not a number. The orders found to
// fail once cover the rest; the seeds are few, to keep the test's time in CI.
const uint32_t kFixedSeeds[] = {3567, 4010, 3162, 3942, 4235, 4816};
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YELVAR_ORDER_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(YELVAR_ORDER_SANITIZED)
const int kBlocks = 1, kSeedsPerBlock = 2;
#else
const int kBlocks = 3, kSeedsPerBlock = 2;
#endif
const int kSteps = 30;
static_assert(kBlocks * kSeedsPerBlock <= (int)std::size(kFixedSeeds), "a block without its seeds");

class HostOrderSeeds : public ::testing::TestWithParam<std::tuple<const char*, int>>
{
};

// Every seed's order draws each frame as a fresh renderer does and gives back what it must; a
// failing one is shrunk to its shortest order, which the failure prints.
TEST_P(HostOrderSeeds, EveryFrameIsAFreshRenderersAndEveryCloseGivesBack)
{
  const std::string plugin = std::get<0>(GetParam());
  const int block = std::get<1>(GetParam());
  // The block's seeds: its own of the fixed set, or its share of the environment's.
  std::vector<uint32_t> seeds;
  if (const char* range = getenv("YELVAR_ORDER_SEEDS"))
  {
    unsigned first = 0, count = 0;
    ASSERT_EQ(sscanf(range, "%u:%u", &first, &count), 2) << "YELVAR_ORDER_SEEDS=FIRST:COUNT";
    for (unsigned i = block; i < count; i += kBlocks)
      seeds.push_back(first + i);
  }
  else
    for (int i = 0; i < kSeedsPerBlock; i++)
      seeds.push_back(kFixedSeeds[block * kSeedsPerBlock + i]);
  const int steps = EnvironmentNumber("YELVAR_ORDER_STEPS", kSteps);
  const bool lifetime = EnvironmentNumber("YELVAR_ORDER_LIFETIME", 1) != 0;
  const int budget = EnvironmentNumber("YELVAR_ORDER_SHRINK", 150);

  COrderPlayer player(plugin, Processes());
  const auto start = std::chrono::steady_clock::now();
  std::vector<TOrder> orders;
  for (const uint32_t seed : seeds)
    orders.push_back(RandomOrder(seed, steps, lifetime));
  const std::vector<SOrderVerdict> verdicts = player.PlayAll(orders);
  int failed = 0, calls = 0, fullCloses = 0;
  for (size_t i = 0; i < orders.size(); i++)
  {
    // What the order asked: the steps it played, and its full closes with the end's.
    SOrderHost host;
    for (const SOrderStep& step : orders[i])
      if (host.Plays(step))
      {
        calls++;
        fullCloses += step.mCall == ORDER_CLOSE && !step.mA;
        host.Apply(step);
      }
    fullCloses++;
    const SOrderVerdict& v = verdicts[i];
    if (v.mFailure == ORDER_PASSED)
      continue;
    failed++;
    SOrderVerdict shrunkVerdict;
    const TOrder shrunk = player.Shrink(orders[i], v, budget, &shrunkVerdict);
    const std::string name = "seed" + std::to_string(seeds[i]);
    ADD_FAILURE() << PluginName(plugin) << ", seed " << seeds[i] << ": "
                  << Describe(orders[i], v, name) << "\n  shortest order found ("
                  << shrunk.size() << " of " << orders[i].size() << " steps), "
                  << Describe(shrunk, shrunkVerdict, name + "_shortest") << ":\n  "
                  << OrderText(shrunk);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("%s: %zu seeds (%d steps, %d full closes), %d failed; %d plays, %d fresh frames, %.1f s\n",
         PluginName(plugin).c_str(), seeds.size(), calls, fullCloses, failed, player.mnPlays,
         player.mnFreshFrames, seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, HostOrderSeeds,
    ::testing::Combine(::testing::Values(YELVAR_PARVANE_PATH, YELVAR_QUILLAX_PATH),
                       ::testing::Range(0, kBlocks)),
    [](const ::testing::TestParamInfo<std::tuple<const char*, int>>& info) {
      return PluginName(std::get<0>(info.param)) + "_" + std::to_string(std::get<1>(info.param));
    });
}  // namespace
