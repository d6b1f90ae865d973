#pragma once

#include <QString>

// The about box's text: program, version, build date, licence, and the libraries the program
// is built with, each with its version and licence. In the language in force.
QString AboutBoxText();
