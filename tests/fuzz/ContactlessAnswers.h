#pragma once

// The seeds of the contactless-answer fuzz targets (FuzzContactlessAnswers.cpp): each road of each
// target tapped once with the card's own answers recorded.

#include <string>

namespace contactless {

// Writes one seed a road into root/<corpus>/; the number written.
int writeSeeds(const std::string& root);

}  // namespace contactless
