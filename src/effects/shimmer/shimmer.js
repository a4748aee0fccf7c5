// The shimmer-reverb layer: the "Shimmer Reverb" panel and the render stage.
