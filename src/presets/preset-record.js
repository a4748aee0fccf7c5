// The preset record: collecting the whole sound from the page and applying it back.
