// Drawing the gain-envelope overlays.
