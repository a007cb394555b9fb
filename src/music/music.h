// Everything the driver calls to bring up the card, load the module and run the music.
#pragma once

#include "music/awe.h"
#include "music/module.h"
#include "music/sequencer.h"

// Puts the music unit's globals back to their load-time values.
void ResetMusicState();
