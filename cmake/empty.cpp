// Placeholder for a module folder with no sources yet.
