// Shared standard-atmosphere and property-table algorithms of the gas-property modules.
