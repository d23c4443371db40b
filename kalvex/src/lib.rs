//! kalvex: function versioning by CPU target.

pub use kalvex_macros::{
    inherit_target, kalvex, match_target, selected_target, target, target_cfg, target_cfg_attr,
    target_cfg_f,
};

/// The internal macros that the helper module of every clone invokes.
#[doc(hidden)]
pub mod target {
    pub use kalvex_macros::{
        match_target_impl, target_cfg_attr_impl, target_cfg_f_impl, target_cfg_impl,
    };
}

pub mod target_features;
