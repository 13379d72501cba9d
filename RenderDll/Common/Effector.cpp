#include "RenderDll/Common/Effector.h"

TArray<SEffector*> gEffectors;
