// The filters layer: the "Filtering & Color" panel, the cutoff conversions and the render stage.
