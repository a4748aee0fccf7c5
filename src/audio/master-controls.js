// The Master Controls pane: its five level dials, the Microfade check box and the hidden mirrors.
