// The reverse-delay layer: the "Reverse Delay" panel and the render stage.
