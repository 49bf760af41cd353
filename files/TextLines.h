#pragma once

#include <QStringView>
#include <vector>

// Where each line of a stored text begins and ends, for the stores that edit
// a file line by line and keep every other line as it was. A line ends at
// CR LF, a lone CR or a lone LF; the last line may have no end.
struct TextLine
{
    qsizetype begin = 0;      // first character
    qsizetype contentEnd = 0; // before the line end
    qsizetype end = 0;        // after the line end
};

inline std::vector<TextLine> SplitTextLines(QStringView text)
{
    std::vector<TextLine> lines;
    const qsizetype n = text.size();
    qsizetype pos = 0;
    while (pos < n) {
        TextLine line;
        line.begin = pos;
        qsizetype e = pos;
        while (e < n && text[e] != u'\r' && text[e] != u'\n')
            ++e;
        line.contentEnd = e;
        if (e < n && text[e] == u'\r' && e + 1 < n && text[e + 1] == u'\n')
            line.end = e + 2;
        else
            line.end = e < n ? e + 1 : e;
        lines.push_back(line);
        pos = line.end;
    }
    return lines;
}
