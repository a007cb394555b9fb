// The zoom geometry and fade levels of the closing scene, exposed for its tests.
#pragma once

inline constexpr int kZoomSteps = 52;

struct ZoomStep {
  int shrink = 0;  // S: 112 at step 1 down to 10 at step 52
  int width = 0;   // 4096 div S
  int height = 0;  // 2560 div S
  int left = 0;    // 160 - width div 2 (negative once wider than the screen)
  int top = 0;     // 100 - height div 2
};

ZoomStep ZoomStepFor(int k);
// The cap for caption colours 220-245 at step k of the first three pictures: 3k up to step 19,
// 6(52 - k) from step 42; -1 where they are left as they are.
int ZoomFadeLevel(int k);
