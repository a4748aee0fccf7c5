// The pitch-shift and time-stretch layer: the "Pitch & Time" panel and the render stage.
