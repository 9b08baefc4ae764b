#pragma once

#include <QString>
#include <QtGlobal>

// A byte count as a short size text: 512b, 7k, 1.5M, 10M, 0.5G (one decimal, rounded half away
// from zero, a ".0" dropped; the point is the decimal separator).
QString sizetext(qint32 bytes);

// A fraction between 0 and 1 as a whole percentage: "45%".
QString percenttext(float fraction);
