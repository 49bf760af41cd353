/*
 * Registers both tool component classes with the class registry by type.
 */
#include "tools/ToolClasses.h"

#include "stream/ClassRegistry.h"
#include "tools/VexListComponents.h"
#include "tools/VexTextFile.h"

void RegisterToolClasses()
{
    RegisterClass<VexListComponents>();
    RegisterClass<VexTextFile>();
}
