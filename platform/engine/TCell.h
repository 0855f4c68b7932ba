#pragma once
#include <QString>

// One stored value: null, a number or a text.
// A text read from the table stays as UTF-8 bytes in the result's own memory (kind Utf8) and is made a
// QString only when it is read (CellText); a text written through a field is a QString (kind Text).
// Large results open faster that way.
struct TCell {
    enum Kind : unsigned char { Null, Number, Text, Utf8 };
    Kind kind = Null;
    int len = 0; // Utf8: the number of bytes
    union {
        double num = 0;
        const char *utf8;
    };
    QString str;
};
