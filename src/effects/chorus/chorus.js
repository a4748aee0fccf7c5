// The chorus layer: the "Chorus / Ensemble" panel and the render stage.
