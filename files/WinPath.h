#pragma once

#include <QString>

// Paths keep their Windows form everywhere in the system; they are mapped to a
// host path only when a file is touched, and only through this module:
//   X:\a\b  -> <drives>/drive_x/a/b (any drive letter, either case)
//   Z:\a    -> /a                   (Z: is the host's root)
//   /a/b    -> /a/b                 (already a host path)
//   a\b     -> a/b                  (relative)
// <root> is $VERBANECSV2_ROOT, by default $XDG_DATA_HOME/VerbaneCSv2; <drives>
// is <root>, or the machine-wide folder of an installed package (MachineLayout).
namespace WinPath {

QString root();
QString toHost(const QString& windowsPath);
// The Windows form of a host path: Z:\ followed by the path with backslashes.
QString fromHost(const QString& hostPath);

// The parts of a path as the framework's path functions give them. Both the
// backslash and the slash separate (a host path's slashes count too); a colon
// only after a drive letter at the start.
bool hasDrive(const QString& path); // "X:" at the start, an ASCII letter
bool isSeparator(QChar c);
// The directory, without its trailing separator unless it is a root ("C:\",
// "\"); "C:" for "C:name"; empty when the path names no directory.
QString directoryOf(const QString& path);
QString fileNameOf(const QString& path);
// From the last dot after the last separator, dot included; empty without one.
QString extensionOf(const QString& path);

} // namespace WinPath
