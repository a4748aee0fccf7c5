// The distortion layer: the "Distortion" panel and the render stage.
