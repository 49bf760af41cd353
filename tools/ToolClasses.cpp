#include "tools/ToolClasses.h"

#include "platform/ClassRegistry.h"
#include "tools/VexListComponents.h"

void RegisterToolClasses()
{
    RegisterClass<VexListComponents>();
}
