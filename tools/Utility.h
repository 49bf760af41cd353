#pragma once

#include "files/Registry.h"

#include <QString>

class QObject;
class TIniFile;

// The general utility helpers shared by the configuration store, the window kit
// and the tools. Paths are Windows-form texts.

// The name placed in the directory with a backslash ensured between them.
QString CombinePath(const QString& directory, const QString& name);
// The running executable's directory, Windows form, ending in a backslash.
QString ExeDirectory();
QString ExePathOf(const QString& name);
// A string value of the registry, or the default on any failure.
QString ReadRegistryString(TRootKey root, const QString& keyPath, const QString& valueName,
                           const QString& def);
// The key's text; a missing key is written with the default first (a key
// another program writes meanwhile keeps its value); an empty result gives the
// default. A failed write reaches the caller.
QString IniReadOrInit(TIniFile& ini, const QString& section, const QString& key, const QString& def);
// Panels, forms, group boxes, radio groups and what derives from them.
bool IsContainerControl(const QObject* control);
bool DebuggerPresent();
