// automation editor: gestures (being written)
