// The ring-modulator layer: the "Ring Modulator" panel and the render stage.
