// The loadable module is tvx_crew linked whole; this unit only gives the target a source.
