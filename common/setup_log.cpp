// The setup log: "log.txt" in the current directory, one line per call, written in binary so
// that every byte of the text reaches the file as it was formatted.
#include "bounded_text.h"
#include "setup_helpers.h"

#include <stdio.h>
#include <string.h>

// 0 until the first line of this run has been written or tried: that line empties the file.
static int SetupLogStarted;

// The cut may have kept the first bytes of a character without the rest. UTF-8 is no DBCS:
// there a cut sequence is a lead byte, among the last three, with fewer followers than it
// announces.
static void DropCutUtf8Sequence(char* text)
{
    size_t length = strlen(text);
    for (size_t back = 1; back <= 3 && back <= length; back++) {
        BYTE byte = (BYTE)text[length - back];
        if ((byte & 0xC0) == 0x80)
            continue;
        size_t announced = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (announced > back)
            text[length - back] = '\0';
        return;
    }
}

static void DropSplitCharacter(char* text)
{
    if (GetACP() == CP_UTF8) {
        DropCutUtf8Sequence(text);
        return;
    }
    for (char* p = text; *p; p = CharNextA(p)) {
        if (IsDBCSLeadByte((BYTE)*p) && !p[1]) {
            *p = '\0';
            break;
        }
    }
}

void AppendSetupLog(const char* format, ...)
{
    char line[512];
    static const char LineEnd[] = "\r\n";
    if (!format)
        return;
    // A longer text is cut rather than dropped, so the start of the line still reaches the log.
    size_t textRoom = sizeof line - (sizeof LineEnd - 1);
    va_list args;
    va_start(args, format);
    if (!SetupHelpers_FormatCut(line, textRoom, format, args))
        DropSplitCharacter(line);
    va_end(args);
    strcat(line, LineEnd);

    FILE* log = fopen("log.txt", SetupLogStarted ? "ab" : "wb");
    if (log) {
        fwrite(line, strlen(line), 1, log);
        fclose(log);
    }
    SetupLogStarted = 1;
}
