// The erosion of the letters-and-you scene, exposed for its tests.
#pragma once

// Erosion step s (0-100): the bands 21 lines deep at rows s-20..s from the top and bottom, then
// 21 columns wide at columns s-20..s from the left and right, lower each frame-buffer pixel they
// cover by one; 0 and the caption colours 220-255 are left alone.
void WearBands(int s);
