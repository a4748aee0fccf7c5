// Source loops, the FX phrase loop and the input fades: what the render reads before the chain.

var LOOP_STEPS = [1, 2, 3, 4, 6, 8, 12, 16]; // the only counts the steppers offer

// Source loop: the source repeated end to end (odd repetitions reversed with the palindrome);
// Per Loop repeats every envelope once per repetition.
var audioLoopCount = 1;
var audioLoopPalindrome = false;
var audioLoopPerLoop = false;

// FX phrase loop: every time-based shape cycles over the output without repeating any audio.
var fxLoopCount = 1;
var fxLoopPalindrome = false;
var fxLoopIncludeSlicer = false;

// Input fades in seconds (0 for every new source) and the Microfade floor switch.
var _origFadeInSec = 0;
var _origFadeOutSec = 0;
var _origMicrofade = false;

var _loopedBuffer = null; // the cached looped source, or null when the count is 1 or nothing is loaded
