#pragma once

#include "stream/StreamImage.h"

#include <QString>

// The text form of an image, as the framework's converter prints it:
//
//   object Form1: TDemoOwner
//     Caption = 'Demo'
//     object Child1: VexTextFile
//       MaxLines = 0
//     end
//   end
//
// Values: integers in decimal, floating point as " 3.50000000000000000000E+0000",
// strings quoted with other characters as #code, identifiers bare, False/True,
// nil, sets in [], lists in (), binary data in {} as hex, collections in <>.
// Three types the framework's converter cannot print carry a suffix: single
// "1.5s", currency "12.3456c", date (days since 1899-12-30) "45293.5d".
//
// The text is followed by comment lines ("# ..."): first the value types that
// the text alone would not give back (a string stored as UTF-16 or UTF-8, an
// integer stored wider than needed), then every "ListCompo" value's images
// decoded one after another, each with its own text.

QString ImageToText(const StreamComponent& image);

// The image a text form describes: the first object of the text and the value
// types its comments name. Raises EParserError ("Line N: ...").
StreamComponent TextToImage(const QString& text);
