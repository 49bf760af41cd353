#include "tools/ToolClasses.h"

#include "platform/ClassRegistry.h"
#include "tools/VexListComponents.h"
#include "tools/VexTextFile.h"

void RegisterToolClasses()
{
    RegisterClass<VexListComponents>();
    RegisterClass<VexTextFile>();
}
