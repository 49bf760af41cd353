/*
 * Each inserted error line is stored, printed on stdout, then counted.
 */
#include "app/batch/PrintedErrorLines.h"

#include "app/batch/Console.h"

void PrintedErrorLines::Insert(int index, const QString& text)
{
    TStringList::Insert(index, text);
    Console::Out(text);
    ++FAdded;
}
