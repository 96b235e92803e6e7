# Lays out build/Wynd.app (filled in by the bundle step).
add_custom_target(wynd_bundle ALL)
