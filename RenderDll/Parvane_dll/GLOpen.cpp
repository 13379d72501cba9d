// Open, close and restart: the driver fallback chain, one driver's open sequence with its report,
// the close, and the release and rebuild of the loaded resources.
#include <cstring>
#include <string>

#include "Platform/Win32/CRuntime.h"
#include "Platform/Win32/FileSystem.h"
#include "Platform/Win32/Windows.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Effectors/HWShaders.h"
#include "RenderDll/Common/FrameLock.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/ProcTextures/TexProcedure.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRETerrain.h"
#include "RenderDll/Parvane_dll/GLRETree.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"
#include "Shared/Basic/Names.h"
#include "Shared/Paths.h"
#include "Shared/ResFile.h"

// The restart argument of the last close; cleared by a successful open.
int gbRestart;

static const float kDriverVersion = 3.00f;

static SHostCVar* FindHostVariable(const char* name)
{
  return gpfnFindVariable ? gpfnFindVariable(name) : nullptr;
}

static int HostInt(const SHostCVar* var)
{
  return var ? var->mIntValue : 0;
}

static const char* OnOff(bool on)
{
  return on ? "enabled" : "disabled";
}

static const char* GLText(GLenum name)
{
  const GLubyte* text = glGetString ? glGetString(name) : nullptr;
  return text ? (const char*)text : "";
}

// The driver report printed once a driver is open.
void CRender3DOpenGL::mfPrintDriverReport()
{
  auto say = [](const char* format, auto... args) { gpConsole->LevelPrintf(4, format, args...); };
  say("****** OpenGL Driver Stats ******\n");
  say("Driver: %s\n", mGLC.mDriverName);
  say("GL_VENDOR: %s\n", mGLC.mpVendor);
  say("GL_RENDERER: %s\n", mGLC.mpRenderer);
  say("GL_VERSION: %s\n", mGLC.mpVersion);
  say("GL_EXTENSIONS:\n");
  // The copy is as long as the driver's text, whatever its length (Mesa's runs past 7000
  // characters).
  std::string extensions = mGLC.mpExtensions ? mGLC.mpExtensions : "";
  size_t at = 0;
  while (at < extensions.size())
  {
    size_t end = extensions.find(' ', at);
    if (end == std::string::npos)
      end = extensions.size();
    if (end > at)
      say("  %s\n", extensions.substr(at, end - at).c_str());
    at = end + 1;
  }
  say("\n");
  say("Mode: %d x %d (%s)\n", mWidth, mHeight, mbFullScreen ? "FullScreen" : "Windowed");
  say("Gamma: %s\n", (mFeatures & RFT_HWGAMMA) ? "Hardware" : "Software");
  say("Max Texture size: %d\n", gMaxTextureSize);
  say("Max Active Textures ARB: %d\n", mnTexUnits);
  say("Texture Filter: %s\n", gl_TextureFilter.mStringValue ? gl_TextureFilter.mStringValue : "");
  say("Texture Mipmap Filter: %s\n", r_SimpleMipmaps.mIntValue ? "2x2" : "3x3");
  say("Multitexture: %s\n", OnOff(mFeatures & RFT_MULTITEXTURE));
  say("Compressed textures: %s\n", OnOff(mFeatures & RFT_COMPRESSED));
  say("Compiled vertex arrays: %s\n", OnOff(glLockArraysEXT && glUnlockArraysEXT));
  say("Stereo mode: %s\n", OnOff(mFeatures & RFT_STEREO));
  say("Anisotropic texture filtering: %s\n", OnOff(mFeatures & RFT_ANISOTROPIC));
  if (!(mFeatures & (RFT_BUMP_DOT3 | RFT_BUMP_EMBM)))
    say("Bump mapping: disabled\n");
  else
    say("Bump mapping: enabled (%s)\n", (mFeatures & RFT_BUMP_DOT3) ? "DOT3" : "EMBM");
  say("Detail microtextures: %s\n", OnOff(mFeatures & RFT_TEXENV_COMBINE4));
  say("Paletted textures: %s\n", OnOff(mFeatures & RFT_PALETTED));
  say("Near Z plane: %d\n", r_ZNear.mIntValue);
  say("Far Z plane: %d\n\n", r_ZFar.mIntValue);
  say("%s", HWEffectorsLine(mFeatures));
}

int CRender3DOpenGL::mfOpenDrv(const char* caption)
{
  (void)caption;  // kept in mGLC.mCaption by the open
  int result = 0;
  RGUARD("CRender3DOpenGL::mfOpenDrv")
  {
    SHostCVar* fullScreen = FindHostVariable("vid_fullscreen");
    SHostCVar* width = FindHostVariable("vid_width");
    SHostCVar* height = FindHostVariable("vid_height");
    SHostCVar* colorDepth = FindHostVariable("vid_colordepth");

    gpConsole->LevelPrintf(4, "\n  **** Opening OpenGL library '%s' ****\n", gDriverName);
    bool ok = false;
    do
    {
      if (!mfLoadLibrary())
      {
        gpConsole->LevelPrintf(4, "CRender3DOpenGL::mfOpen() - could not open OpenGL library\n");
        break;
      }
      gbHas_GL = 1;
      mfFindProcs(0);
      if (!gbHas_GL)
      {
        gpConsole->LevelPrintf(4, "CRender3DOpenGL::mfLoadLibrary() : Library <%s> isn't OpenGL library\n",
                               mGLC.mDriverName);
        break;
      }
      OSVERSIONINFOA os{};
      os.dwOSVersionInfoSize = sizeof(os);
      if (!GetVersionExA(&os))
      {
        gpConsole->LevelPrintf(4, "CRender3DOpenGL::mfSetOSInfo() - GetVersionEx failed!\n");
        gpConsole->LevelPrintf(4, "CRender3DOpenGL::mfOpen() - mfSetOSInfo failed\n");
        break;
      }
      mGLC.mhInstance = ghInstance;
      mGLC.mpfnWndProc = gpfnWndProc;
      mFeatures = 0;

      if (!mfSetMode())
      {
        gpConsole->LevelPrintf(4, "CRender3DOpenGL::mfOpen() - mfSetMode failed\n");
        break;
      }
      mWidth = HostInt(width);
      mHeight = HostInt(height);
      mColorBits = HostInt(colorDepth);
      mbFullScreen = HostInt(fullScreen);

      GLint maxSize = 0;
      glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
      mnMaxTexSize = maxSize;
      if (gl_MaxTextureSize.mIntValue <= 0)
        gMaxTextureSize = mnMaxTexSize;
      else
      {
        gpConsole->LevelPrintf(4, "Force to Max Texture Size: %d\n", mnMaxTexSize);
        gMaxTextureSize = gl_MaxTextureSize.mIntValue < mnMaxTexSize ? gl_MaxTextureSize.mIntValue
                                                                     : mnMaxTexSize;
      }
      gpConsole->LevelPrintf(4, "\n");

      mfCheckExtensions();
      mfInitGamma();

      mGLC.mpVendor = GLText(GL_VENDOR);
      mGLC.mpRenderer = GLText(GL_RENDERER);
      mGLC.mpVersion = GLText(GL_VERSION);
      mGLC.mpExtensions = GLText(GL_EXTENSIONS);
      mfPrintDriverReport();

      mfSetCardKind(mGLC.mpRenderer);
      mfSetDefaultState();
      mfSetGamma();
      GL_RecreateTextures();
      GL_LoadDefaultTextures();

      gpConsole->LevelPrintf(4, "\nRender subsystem init...\n");
      mfAllocRenderBuffer();
      // Without batch arrays nothing could be drawn: the open fails rather than run blind.
      if (!gRenderBatch.mpBlock)
        break;

      gpConsole->LevelPrintf(4, "\nInitializing Effectors...\n");
      EffectorsInit();

      if (!mfLoadFonts())
      {
        gpConsole->LevelPrintf(4, "...Error loading fonts!\n");
        break;
      }
      ok = true;
    } while (false);

    if (ok)
    {
      mbOpened = 1;
      gbRestart = 0;
      for (SHostCVar* v : {fullScreen, width, height, colorDepth})
        if (v)
          v->mFlags &= ~VF_MODIFIED;
      // The first frame clears with the variable's colour, not only frames after a change of it.
      TakeSkyColor();
      mFeatures |= RFT_DEPTH_READ;
      result = 1;
    }
    else
    {
      // What this attempt loaded goes with it. A first open leaves nothing behind; a reopen after
      // a restart keeps what the restart kept (effectors, models, the texture records and
      // their count) for the next attempt, and gives back only the GL textures it re-created.
      if (!gbRestart)
      {
        mfFreeResources(1);
        mfFreeLoaded();
      }
      else if (gnTexPics > 0)
        mfFreeResources(0);
      mfClose(gbRestart);
      result = 0;
    }
  }
  RUNGUARD;
  return result;
}

int CRender3DOpenGL::mfOpen(const char* caption)
{
  int result = 0;
  RGUARD("CRender3DOpenGL::mfOpen")
  {
    // An open renderer stays as it is: a second window and context over the live ones would
    // leave the first behind and lose the textures bound in it.
    if (mbOpened)
      return 1;
    mfClearActivation();

    if (gbNoGraphics)
    {
      gMaxTextureSize = 256;
      gpConsole->LevelPrintf(4, "\nInitializing Effectors...\n");
      EffectorsInit();
      return 1;
    }

    gpConsole->LevelPrintf(4, "OpenGL driver is opening...\n");
    gpConsole->LevelPrintf(4, "\nYelvar OpenGL driver version %4.2f (%s <%s>).\n", kDriverVersion,
                           __DATE__, __TIME__);
    snprintf(mGLC.mCaption, sizeof(mGLC.mCaption), "%s", caption ? caption : "");

    // The driver part of the selection text follows its first dot.
    const char* dot = gDriverName ? strchr(gDriverName, '.') : nullptr;
    const char* driver = dot ? dot + 1 : "";
    const bool automatic = !_strnicmp(driver, "auto", 4) || !_stricmp(driver, "Default");
    const bool byDefault = !*driver || automatic;

    mnOverbright = 0;

    if (!byDefault && mfOpenDrv(caption))
      return 1;

    static const char* const kChain[] = {"Parvane.Opengl32", "Parvane.3dfxOGL", "Parvane.3dfxVGL"};
    for (const char* name : kChain)
    {
      mfSetDriverName(name);
      if (mfOpenDrv(caption))
        return 1;
    }
    if (!automatic)
      return 0;

    // Automatic mode goes on with every library in the working directory; the module registry
    // loads only the drivers the platform knows, so a stray file there runs nothing.
    _finddata_t found;
    intptr_t search = _findfirst("*.dll", &found);
    if (search == -1)
      return 0;
    do
    {
      if ((found.attrib & _A_SUBDIR) || found.name[0] == '.')
        continue;
      char stem[HOST_MAX_PATH];
      PathStripExt(found.name, stem);
      std::string selection = std::string("Parvane.") + stem;
      mfSetDriverName(selection.c_str());
      if (mfOpenDrv(caption))
      {
        _findclose(search);
        return 1;
      }
    } while (_findnext(search, &found) == 0);
    _findclose(search);
    result = 0;
  }
  RUNGUARD;
  return result;
}

int CRender3DOpenGL::mfClose(int restart)
{
  RGUARD("CRender3DOpenGL::mfClose")
  {
    mfFreeRenderBuffer();

    if (!mbOpened)
    {
      // A full close gives back what the renderer holds whether it is open or not: what a
      // restart's close kept for the open that no longer comes, what was loaded before a first
      // open that no longer comes, as a full close of an open renderer does (and Quillax's close).
      if (!restart)
      {
        mfFreeResources(1);
        mfFreeLoaded();
        gbRestart = 0;
      }
      if (mGLC.mhWnd)
        mfDestroyWindow();
      mfUnloadLibrary();
      return 1;
    }

    // The video surface goes with the context that holds its texture; its record would come
    // back from a restart as a copy of the default texture.
    mfFreeVideoSurface(gnVideoSurface);
    mbOpened = 0;
    gStencilTestState = 0;
    gStencilTestFrames = 0;

    if (restart)
    {
      mfFreeResources(0);
      mfChangeVariables();
    }
    else
    {
      mfFreeResources(1);
      mfFreeLoaded();
    }

    if ((mFeatures & RFT_HWGAMMA) && !r_NoHWgamma.mIntValue)
    {
      HWND desktop = GetDesktopWindow();
      HDC dc = GetDC(desktop);
      if (wglSetDeviceGammaRamp3DFX)
        wglSetDeviceGammaRamp3DFX(dc, mSavedGammaRamp);
      else
        SetDeviceGammaRamp(dc, mSavedGammaRamp);
      ReleaseDC(desktop, dc);
    }

    mfDestroyWindow();
    mfUnloadLibrary();

    // The close's banner stands two lines apart from the frames.
    if (mLogFile)
    {
      RenderLogBanner(mLogFile, "OpenGL", "close", "\n\n");
      fclose(mLogFile);
      mLogFile = nullptr;
    }
    gbRestart = restart;
  }
  RUNGUARD;
  return 1;
}

void CRender3DOpenGL::mfFreeTextures()
{
  RGUARD("CRender3DOpenGL::mfFreeTextures")
  {
    gpMemory->Compact();
    for (int i = 0; i < gnTexPics && i < MAX_TEXPICS; i++)
    {
      // The video surface of an open renderer keeps its texture (mfFreeResources).
      STexPic* pic = gTexPics[i];
      if (!pic || GL_IsVideoSurface(i))
        continue;
      if (!pic->mLoaded)
      {
        // Not loaded, it owns nothing either (an alpha copy a cover cut left in its template).
        TexReleaseOwnedBuffers(pic);
        pic->mFullName[0] = 0;
        continue;
      }
      if (!gbNoGraphics && !pic->mbBorrowed && glDeleteTextures)
      {
        GLuint name = (GLuint)pic->mBind;
        glDeleteTextures(1, &name);
        GL_ForgetDeleted(name);
      }
      // A procedure that draws on the record's indices keeps them, with their palette: the open
      // uploads them as the texture's picture (GL_RecreateTextures).
      if (!CTexProcedure::mfDrawsOn(pic))
        TexFreeBuffers(pic);
    }
    gnTexPics = 0;
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfFreeResources(int flags)
{
  RGUARD("CRender3DOpenGL::mfFreeResources")
  {
    mOldViews[0].mnCluster = -1;
    mOldViews[1].mnCluster = -1;
    gnKeptTexPics = gnTexPics;
    RBClearLayerCopy();
    // An open renderer that frees everything builds its defaults again, asked or not: the next
    // world would draw without the default textures (the fog's among them) and system effectors.
    // A closed one builds none, whatever it is asked (its open loads them), as the other
    // back-end. What stays loaded keeps its defaults.
    const bool defaults = (flags & 1) && mbOpened;
    if (flags & 1)
    {
      // The video surface is a texture too: it goes with everything else, and stays with the
      // rest of what is loaded, its texture and all (the host streams its frames into it, and no
      // file could make it again).
      mfFreeVideoSurface(gnVideoSurface);
      CModel::mfClearAll();
      CTexProcedure::mfClearAll();
      CVProgram::mfClearAll();
      CPShader::mfClearAll();
      EffectorsClearAll();
      GL_FreeTerrainTextures();
      gpWorld = nullptr;
    }
    else
    {
      // The records stay listed, and the procedures stay bound to them and run on from where they
      // were (sparks' picture is the indices their record keeps, see mfFreeTextures). Bit 1 alone
      // rebuilds nothing (the defaults stay with what is loaded), so it keeps them as well.
      CTexProcedure::mfHoldPictures();
      // The palettes kept with the sparks' indices are in this open's byte order.
      gbWaitingTexelsBgra = TexUploadIsBgra();
      GL_ForgetTreeGeometry();
    }
    mfFreeTextures();
    // What is freed for good is unloaded, the host's texels of the textures it made with it: a
    // texture loaded under a freed name loads anew, and no record shows a freed default.
    for (int i = 0; (flags & 1) && i < gnKeptTexPics && i < MAX_TEXPICS; i++)
      if (STexPic* pic = gTexPics[i])
      {
        TexDropGivenTexels(pic);
        TexUnload(pic);
      }
    // Without the full free what is loaded stays, and so do its texture records: listed, so that
    // what a closed renderer loads finds them by name and takes the numbers after them. The next
    // open re-creates their textures; an open renderer re-creates them now, as an open does.
    if (!(flags & 1))
    {
      gnTexPics = gnKeptTexPics;
      if (mbOpened)
      {
        GL_RecreateTextures();
        GL_LoadDefaultTextures();
      }
    }
    if (defaults)
      mfBuildDefault();
    // What a full free took is kept for no open: the next open of a closed renderer re-creates
    // only what is still listed, not the textures of the freed world or the host's freed ones.
    if (flags & 1)
      gnKeptTexPics = 0;
    // A closing renderer has no use for fonts: loading them again would only ask for their
    // effectors anew and leave them behind the close.
    if ((flags & 1) && mbOpened)
      mfLoadFonts();
    if (gppViewHit)
      *gppViewHit = nullptr;
    ResFileCloseAll();
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfBuildDefault()
{
  RGUARD("CRender3DOpenGL::mfBuildDefault")
  {
    // After a full free the kept records are unloaded and none is listed: the system ones load
    // again at their own numbers. A renderer that lists textures (the host's call, open, before
    // the first open or between a restart's close and its open) keeps them all, numbers and
    // pictures: its system textures are loaded, or come back with the others at the open.
    const int saved = gnKeptTexPics < MAX_TEXPICS ? gnKeptTexPics : MAX_TEXPICS;
    if (gnTexPics <= 0)
    {
      if (saved <= 0)
        return;
      STexKept* noted = GL_NoteTextures(saved, 0);
      if (!noted)
        return;
      for (int i = 0; i < saved; i++)
        if (noted[i].mName[0] && (noted[i].mFlags & FT_SYSTEM))
          GL_ReloadNoted(noted[i], i);
      RendDelete(noted);
    }
    TexShowDefaultWhereWaiting();
    EffectorsInitSystem();
  }
  RUNGUARD;
}
