#pragma once

// Registers the tool unit's component classes with the class registry, so
// that streamed data can create them by name. Both programs call it first
// thing at start-up; calling it again does nothing.
void RegisterToolClasses();
