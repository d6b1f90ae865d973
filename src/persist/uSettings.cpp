/*
 * Binds a settings section to its object and its registry.
 */
#include "uSettings.h"

#include <utility>

TSLSet::TSLSet(std::string marker, TFLRef object, TFLRegistry& sections)
    : TFLSet(std::move(marker), sections), Object(object) {}
