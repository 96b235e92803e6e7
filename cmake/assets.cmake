# The embedded web pages (filled in by the asset-table step).
