// The project file: a ZIP holding the manifest, the settings snapshot and the raw audio entries.
