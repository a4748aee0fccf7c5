// Macro knobs: their state, the target resolver and the stored form.
