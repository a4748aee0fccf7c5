// Tempo link: the page-wide state shared by the play wrappers, the peer events and the bar ring.
// The host holds the Link session itself; the page only asks it to start, stop and follow.

var _linkActive = false;        // Link is on
var _linkFromNet = false;       // a peer's start or stop is being handled: the resulting stop is not sent back
var _linkPlayTimer = null;      // timeout of a local start waiting for the bar, null when none
var _linkLastPlay = null;       // play operation last asked for through a wrapper (playOriginal or playProcessed)
var _linkPhaseRAF = null;       // the ring's pending animation frame, null when the loop is stopped
var _linkPhaseAnchor = null;    // last status: { phase (beats), tempo (bpm), t (page clock, ms) }, null when none
var _linkPhasePolling = false;  // a status request is under way
var _linkPhaseLastPoll = 0;     // page clock (ms) of the last status request
var _LINK_PHASE_POLL_MS = 500;  // status request interval (ms)
var _linkPlayAsk = 0;           // start requests made so far; a cancel moves it on, so a reply still on its way is dropped
var _linkPlayAsking = false;    // a start request waits for the host's time to the bar
var _LINK_EARLY_MS = 10;        // local starts fire this early, for the page's own start-up cost
var _LINK_BEATS_PER_BAR = 4;    // the bar the shared timeline is quantised to
var _LINK_END_GUARD_S = 0.05;   // a resume point this close to a non-looping buffer's end is refused (s)
