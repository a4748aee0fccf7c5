// The granular layer: the "Granular Reverse" panel and the render stage.
