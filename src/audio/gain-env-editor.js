// The gain-envelope editors over the two waveforms: nodes, curves, grid, snap and step painting.
